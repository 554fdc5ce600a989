#pragma once
// One download of Red::baja: the body streamed into a temporary file beside the destination,
// through a large buffer, and moved onto the destination only when the answer was a whole 200.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "net/conductor.hpp"

namespace brimharrow {

class Descarga final : public Transferencia {
  public:
    // Creates the temporary file in the destination's folder, so that the final move is a rename on
    // one file system. Throws Fallo::disco when it cannot.
    Descarga(std::weak_ptr<Buzon> buzon, std::filesystem::path destino,
             std::function<void(std::int64_t)> avance);
    // Removes the temporary file if it is still there.
    ~Descarga() override;

    // Caller's thread, after esperar(): moves the file onto the destination, or throws Cancelado,
    // Fallo::red ("estado 404", transport errors) or Fallo::disco, leaving no temporary file.
    void concluir();

    bool ronda(std::chrono::steady_clock::time_point ahora) override;

  private:
    static std::size_t alRecibir(char* datos, std::size_t, std::size_t n, void* yo);
    std::size_t recibir(const char* datos, std::size_t n);
    bool escribir(const char* datos, std::size_t n);
    bool volcar();
    void alTerminar() override;
    void descartar();

    const std::filesystem::path destino_;
    std::filesystem::path temporal_; // empty once moved or removed
    int fd_ = -1;
    std::function<void(std::int64_t)> avance_;

    // Driving thread only, until the end.
    enum class Cuerpo { porVer, propio, ajeno } cuerpo_ = Cuerpo::porVer;
    std::unique_ptr<char[]> buffer_;
    std::size_t lleno_ = 0;
    std::chrono::steady_clock::time_point desde_; // when the oldest buffered byte arrived
    int errorDisco_ = 0;                          // errno of a failed write
    std::exception_ptr errorAvance_;              // thrown by `avance`, passed on to the caller
};

} // namespace brimharrow
