#include "net/pin.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/servidor.hpp"

namespace brimharrow {

namespace {

// Replaces OpenSSL's whole chain verification: only the leaf counts.
int verificarHoja(X509_STORE_CTX* ctx, void* arg) {
    const std::string& huella = *static_cast<const std::string*>(arg);
    X509* hoja = X509_STORE_CTX_get0_cert(ctx);
    bool aceptado = false;
    unsigned char* der = nullptr;
    int largo = hoja && !huella.empty() ? i2d_X509(hoja, &der) : 0;
    if (largo > 0) {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        aceptado = EVP_Digest(der, static_cast<std::size_t>(largo), d, &n, EVP_sha256(), nullptr) == 1 &&
                   hex(d, n) == huella;
    }
    OPENSSL_free(der);
    if (!aceptado) X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REJECTED);
    return aceptado ? 1 : 0;
}

CURLcode alCrearContexto(CURL*, void* sslCtx, void* huella) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslCtx), verificarHoja, huella);
    return CURLE_OK;
}

} // namespace

void fijarPin(CURL* easy, const std::string* huella) {
    // Peer verification stays on so that the callback's verdict decides the handshake; the host
    // name and the system's roots play no part (no CA bundle is even loaded).
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, alCrearContexto);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(huella));
}

} // namespace brimharrow
