#pragma once
// The stretch sink: one stretch of a content written into its place in a partial file that already
// has the content's size (a block update). The file is neither emptied nor recorded anew, and nothing
// beyond the stretch is touched; the answer must be a 206 for exactly that stretch.

#include <cstdint>

#include "net/parte.hpp"
#include "net/sumidero.hpp"

namespace brimharrow {

class SumideroTramo final : public Sumidero {
  public:
    // Throws Fallo::otro when the stretch is not within the content, Fallo::disco when the file cannot
    // be opened or is not a regular file.
    SumideroTramo(Parte parte, Tramo tramo);
    ~SumideroTramo() override;
    SumideroTramo(const SumideroTramo&) = delete;
    SumideroTramo& operator=(const SumideroTramo&) = delete;

    void ajustar(Peticion& p) override;
    void escribir(const char* datos, std::size_t n) override;

  private:
    const Parte parte_;
    const Tramo tramo_;
    int fd_ = -1;
    std::int64_t posicion_ = 0; // where the next bytes go
};

} // namespace brimharrow
