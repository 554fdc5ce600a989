/*
 * Turns Ed25519 keys into PEM text and reads them back through OpenSSL. Each public function
 * obtains a key (generated, built from raw bytes or parsed) and hands it to one local writer,
 * which frees it, so the caller must not use the key afterwards.
 */
#include "apoyo/claves.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <vector>

namespace brimharrow::prueba {

namespace {

// Takes ownership of `clave`: it is freed before the throw too.
std::string pem(EVP_PKEY* clave, bool privada) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = privada ? PEM_write_bio_PrivateKey(bio, clave, nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_bio_PUBKEY(bio, clave);
    char* datos = nullptr;
    const long n = BIO_get_mem_data(bio, &datos);
    // Copied out first, because the bytes belong to the BIO freed next.
    std::string r = ok == 1 && n > 0 ? std::string(datos, static_cast<std::size_t>(n)) : "";
    BIO_free(bio);
    EVP_PKEY_free(clave);
    if (r.empty()) throw std::runtime_error("no PEM");
    return r;
}

} // namespace

std::string pemPrivadaNueva() {
    return pem(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), true);
}

std::string pemPrivadaDe(const std::string& semillaHex) {
    std::vector<unsigned char> b;
    // Two digits a byte: "0aff" gives 10 and 255. An odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < semillaHex.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(semillaHex.substr(i, 2), nullptr, 16)));
    return pem(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, b.data(), b.size()), true);
}

std::string pemPublicaDe(const std::string& pemPrivada) {
    BIO* bio = BIO_new_mem_buf(pemPrivada.data(), static_cast<int>(pemPrivada.size()));
    EVP_PKEY* clave = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!clave) throw std::runtime_error("not a private key");
    return pem(clave, false);
}

} // namespace brimharrow::prueba
