#pragma once
// The file sink: the body written into an open file as it arrives, from its first byte (what the file
// held goes), for documents too large to hold whole in memory.

#include <string>

#include "net/sumidero.hpp"

namespace brimharrow {

class SumideroArchivo final : public Sumidero {
  public:
    // Empties the file `fd` (which stays the caller's) and writes from its start; `nombre` names it in
    // failures. Throws Fallo::disco when it cannot be emptied; a failed write throws Fallo::disco too,
    // and the file then holds part of the body.
    SumideroArchivo(int fd, std::string nombre);

    void escribir(const char* datos, std::size_t n) override;

  private:
    const int fd_;
    const std::string nombre_;
};

} // namespace brimharrow
