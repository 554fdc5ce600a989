/*
 * Builds an X.509 certificate in memory with OpenSSL, signs it with its own key or an issuer's,
 * and writes key and certificate as two PEM files named after the certificate's fingerprint. The
 * same fingerprint routine serves certificates just made and ones read back from disk, so the two
 * values can be compared. OpenSSL objects and open files are mostly held by owning pointers, and
 * failures leave as exceptions through one helper.
 */
#include "servidor_prueba/certificado.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

template <auto F> struct Liberar {
    template <class T> void operator()(T* p) const { F(p); }
};
using Clave = std::unique_ptr<EVP_PKEY, Liberar<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Liberar<X509_free>>;
// Ignores the result of fclose, which is enough for reading; writers release the pointer and close
// the file themselves to learn of a failed flush.
struct Cerrar {
    void operator()(FILE* f) const { std::fclose(f); }
};
using Archivo = std::unique_ptr<FILE, Cerrar>;

[[noreturn]] void fallar(const std::string& que) {
    throw std::runtime_error("certificate: " + que);
}

std::string hexMinusculas(const unsigned char* d, unsigned n) {
    static constexpr char digitos[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += digitos[d[i] >> 4];
        r += digitos[d[i] & 0xf];
    }
    return r;
}

// Hashes the whole DER encoding, signature included, so it is meaningful only once the certificate
// is signed.
std::string huellaDe(X509* x) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer, which is freed below before the digest
    // result is checked so that a throw does not leak it.
    int n = i2d_X509(x, &der);
    if (n <= 0) fallar("i2d_X509");
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned largo = 0;
    bool ok = EVP_Digest(der, static_cast<size_t>(n), d, &largo, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) fallar("EVP_Digest");
    return hexMinusculas(d, largo);
}

// Writing goes through open() because fopen cannot set permissions: a new key file is owner-only
// from its creation. `permisos` has no effect on a file that already exists, or when reading.
Archivo abrir(const fs::path& ruta, const char* modo, mode_t permisos = 0644) {
    FILE* f = nullptr;
    if (*modo == 'w') {
        int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permisos);
        if (fd >= 0 && !(f = ::fdopen(fd, "w"))) ::close(fd);
    } else {
        f = std::fopen(ruta.c_str(), modo);
    }
    if (!f) fallar("cannot open " + ruta.string());
    return Archivo(f);
}

Cert leerCert(const fs::path& pem) {
    Archivo f = abrir(pem, "r");
    Cert x(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    if (!x) fallar("no certificate in " + pem.string());
    return x;
}

void extension(X509* x, X509* emisor, int nid, const std::string& valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emisor, x, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor.c_str());
    if (!e || !X509_add_ext(x, e, -1)) fallar("extension " + valor);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(e);
}

bool esIp(const std::string& nombre) {
    unsigned char buf[16];
    return inet_pton(AF_INET, nombre.c_str(), buf) == 1 || inet_pton(AF_INET6, nombre.c_str(), buf) == 1;
}

} // namespace

Certificado certificadoNuevo(const fs::path& carpeta, const PedidoCertificado& pedido) {
    Clave clave(EVP_EC_gen("P-256"));
    if (!clave) fallar("EVP_EC_gen");

    Cert x(X509_new());
    unsigned char serie[16];
    if (!x || RAND_bytes(serie, sizeof serie) != 1) fallar("X509_new");
    // DER integers are signed: a first byte of 0x9c becomes 0x1c.
    serie[0] &= 0x7f; // positive
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
    BN_free(bn);
    const long dia = 24 * 3600;
    // Version numbers count from zero, so 2 means v3, the version that allows extensions. Starting
    // a day back tolerates clocks that run behind.
    ok = ok && X509_set_version(x.get(), 2) &&
         X509_gmtime_adj(X509_getm_notBefore(x.get()), pedido.caducado ? -30 * dia : -dia) &&
         X509_gmtime_adj(X509_getm_notAfter(x.get()), pedido.caducado ? -dia : 365 * dia) &&
         X509_set_pubkey(x.get(), clave.get());
    X509_NAME* sujeto = X509_get_subject_name(x.get());
    ok = ok &&
         X509_NAME_add_entry_by_txt(sujeto, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(pedido.nombre.c_str()), -1, -1, 0);
    if (!ok) fallar("fields");

    // The signer: the issuer's key and certificate, or this certificate's own.
    Cert certEmisor;
    Clave claveEmisor;
    if (pedido.emisor) {
        certEmisor = leerCert(pedido.emisor->pem);
        Archivo f = abrir(pedido.emisor->clave, "r");
        claveEmisor.reset(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
        if (!claveEmisor) fallar("issuer key");
    }
    // Self-signed, the issuer name is copied from this certificate's own subject, which must
    // therefore be filled in by now.
    X509* firmante = certEmisor ? certEmisor.get() : x.get();
    if (!X509_set_issuer_name(x.get(), X509_get_subject_name(firmante))) fallar("issuer");

    extension(x.get(), firmante, NID_subject_alt_name,
              (esIp(pedido.nombre) ? "IP:" : "DNS:") + pedido.nombre);
    extension(x.get(), firmante, NID_basic_constraints, pedido.autoridad ? "critical,CA:TRUE" : "CA:FALSE");
    if (pedido.autoridad) extension(x.get(), firmante, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The signature covers every field and extension, so nothing may change after this.
    if (!X509_sign(x.get(), claveEmisor ? claveEmisor.get() : clave.get(), EVP_sha256())) fallar("X509_sign");

    Certificado r;
    r.huella = huellaDe(x.get());
    std::string base = r.huella.substr(0, 16);
    r.pem = carpeta / (base + ".pem");
    r.clave = carpeta / (base + ".key");
    {
        Archivo f = abrir(r.clave, "w", 0600);
        // A full disk may show only when buffered data is flushed, so the close is checked too. If
        // the write fails, release() is not reached and `f` still closes the file.
        if (!PEM_write_PrivateKey(f.get(), clave.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
            std::fclose(f.release()) != 0)
            fallar("writing the key");
    }
    {
        Archivo f = abrir(r.pem, "w");
        // Leaf first, then the issuer, so a server presents the whole chain.
        if (!PEM_write_X509(f.get(), x.get()) || (certEmisor && !PEM_write_X509(f.get(), certEmisor.get())) ||
            std::fclose(f.release()) != 0)
            fallar("writing the certificate");
    }
    return r;
}

// Reads only the first certificate, so a file holding a chain gives the leaf's fingerprint, equal
// to the `huella` returned when it was made.
std::string huellaPem(const fs::path& pem) {
    return huellaDe(leerCert(pem).get());
}

} // namespace brimharrow
