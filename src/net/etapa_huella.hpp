#pragma once
// The hashing stage: SHA-256 of the content that passes through it to the next sink. In front of a
// sink that keeps part of the content from before (a partial file), that part is read back from it
// first, so the digest covers the whole content; a server that sends the whole content again starts
// the digest again.

#include <string>

#include "net/etapa.hpp"

struct evp_md_ctx_st;

namespace brimharrow {

class EtapaHuella final : public Etapa {
  public:
    // Throws Fallo::otro when SHA-256 is not available.
    explicit EtapaHuella(Sumidero& siguiente);
    ~EtapaHuella() override;
    EtapaHuella(const EtapaHuella&) = delete;
    EtapaHuella& operator=(const EtapaHuella&) = delete;

    void ajustar(Peticion& p) override;
    void empezar(std::int64_t desde) override;
    void escribir(const char* datos, std::size_t n) override;
    void terminar() override;

    // After terminar(): the content's digest, lowercase hex; empty before.
    const std::string& huella() const { return huella_; }

  private:
    void reiniciar();

    evp_md_ctx_st* sha_;
    std::string huella_;
};

} // namespace brimharrow
