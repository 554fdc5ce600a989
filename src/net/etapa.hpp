#pragma once
// A stage: a sink that sits in front of another and passes the body on to it, looking at or changing
// it on the way (a hashing stage; a decoding stage of compressed content would be one too, placed
// first, so that what follows sees the content itself). Every hook goes on to the next sink unless
// the stage says otherwise.

#include "net/sumidero.hpp"

namespace brimharrow {

class Etapa : public Sumidero {
  public:
    explicit Etapa(Sumidero& siguiente) : siguiente_(siguiente) {}

    void ajustar(Peticion& p) override { siguiente_.ajustar(p); }
    bool releer(const Lector& leer) override { return siguiente_.releer(leer); }
    void empezar(std::int64_t desde) override { siguiente_.empezar(desde); }
    void escribir(const char* datos, std::size_t n) override { siguiente_.escribir(datos, n); }
    void terminar() override { siguiente_.terminar(); }

  protected:
    Sumidero& siguiente() { return siguiente_; }

  private:
    Sumidero& siguiente_;
};

} // namespace brimharrow
