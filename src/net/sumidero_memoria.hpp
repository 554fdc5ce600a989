#pragma once
// The memory sink: the body kept whole in memory, up to a cap.

#include <cstddef>
#include <limits>
#include <string>

#include "net/sumidero.hpp"

namespace brimharrow {

class SumideroMemoria final : public Sumidero {
  public:
    // A body longer than `limite` ends the request (the request's own cap is lowered to it).
    explicit SumideroMemoria(std::size_t limite = std::numeric_limits<std::size_t>::max())
        : limite_(limite) {}

    void ajustar(Peticion& p) override;
    void escribir(const char* datos, std::size_t n) override { cuerpo_.append(datos, n); }

    const std::string& cuerpo() const { return cuerpo_; }
    std::string tomar() { return std::move(cuerpo_); }

  private:
    const std::size_t limite_;
    std::string cuerpo_;
};

} // namespace brimharrow
