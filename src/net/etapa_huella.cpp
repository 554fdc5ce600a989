#include "net/etapa_huella.hpp"

#include <openssl/evp.h>

#include "fallos/fallo.hpp"
#include "net/peticion.hpp"
#include "registros/huella.hpp"

namespace brimharrow {

EtapaHuella::EtapaHuella(Sumidero& siguiente) : Etapa(siguiente), sha_(EVP_MD_CTX_new()) {
    if (!sha_ || EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(sha_);
        throw Fallo::otro("sha256 no disponible");
    }
}

EtapaHuella::~EtapaHuella() {
    EVP_MD_CTX_free(sha_);
}

void EtapaHuella::reiniciar() {
    EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr);
    huella_.clear();
}

void EtapaHuella::ajustar(Peticion& p) {
    const Peticion pedida = p;
    siguiente().ajustar(p);
    reiniciar();
    if (!p.rango || p.rango->desde == 0) return;
    // What the sink keeps goes into the digest first, read back from it. A prefix that cannot be read
    // is not kept: the sink drops it and the whole content is asked for.
    if (!siguiente().releer([this](const char* d, std::size_t n) { EVP_DigestUpdate(sha_, d, n); })) {
        reiniciar();
        p = pedida;
        siguiente().ajustar(p);
    }
}

void EtapaHuella::empezar(std::int64_t desde) {
    if (desde == 0) reiniciar();
    siguiente().empezar(desde);
}

void EtapaHuella::escribir(const char* datos, std::size_t n) {
    // Hashed from the bytes that go on: what the sink stores of them is what the digest covers, without
    // reading it back (one copy of every byte less).
    EVP_DigestUpdate(sha_, datos, n);
    siguiente().escribir(datos, n);
}

void EtapaHuella::terminar() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    EVP_DigestFinal_ex(sha_, md, &largo);
    huella_ = hex(md, largo);
    siguiente().terminar();
}

} // namespace brimharrow
