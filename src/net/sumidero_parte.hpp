#pragma once
// The partial-file sink: a whole content written into its partial file (see Parte), which keeps what
// it received across attempts, pauses, crashes and restarts. What the file holds of the same content
// is kept and only the rest is asked for, with a range; a server that answers with the whole content
// (200) starts the file again.

#include <cstdint>
#include <string>

#include "net/parte.hpp"
#include "net/sumidero.hpp"

namespace brimharrow {

class Red;
struct Peticion;

class SumideroParte final : public Sumidero {
  public:
    // Opens the partial file (created exclusively when missing; a final link is never followed) and
    // decides where this attempt starts: at its end when it was recorded for the same content and is
    // no longer than the content, at byte 0 otherwise (it is emptied and recorded anew). Throws
    // Fallo::disco when the file cannot be opened or is not a regular file.
    explicit SumideroParte(Parte parte);
    // Closes the file, which stays with what it holds when it carries its note (or was concluded);
    // one that could not get its note is removed, as it could never be continued.
    ~SumideroParte() override;
    SumideroParte(const SumideroParte&) = delete;
    SumideroParte& operator=(const SumideroParte&) = delete;

    // The content's size and name, and the range from what the file keeps.
    void ajustar(Peticion& p) override;
    // What the file keeps, read back from disk.
    bool releer(const Lector& leer) override;
    void empezar(std::int64_t desde) override;
    void escribir(const char* datos, std::size_t n) override;

    // After the request: the file as it is on disk, with `huella`, the digest of what it holds (a
    // hashing stage's). A file whose digest is the content's and whose Parte asks for it is finished
    // as terminarParte finishes one, through the descriptor already open. Throws std::system_error
    // when the file cannot be looked at or is not the size written.
    ParteBajada concluir(const std::string& huella);

  private:
    [[noreturn]] void fallar(int error) const;

    const Parte parte_;
    int fd_ = -1;
    std::int64_t desde_ = 0;       // where this attempt starts
    std::int64_t posicion_ = 0;    // the file's size: where the next bytes go
    std::int64_t conservados_ = 0; // bytes kept from before this attempt
    bool porAnotar_ = false;       // a new file: its note comes with the first write that leaves it partial
    bool anotada_ = false;         // the file carries its note
    bool concluida_ = false;       // concluir() saw it: its owner moves it or starts it again
};

// The whole content of `parte` into its partial file through a hashing stage: one request (`peticion`
// gives the URL and how it runs; the sink sets the rest), then the file's digest as it is on disk and
// the bytes kept. Nothing is fetched when the file is complete already. Throws what Red::pedir and
// SumideroParte throw; the file keeps what it received in every case.
ParteBajada bajarParte(Red& red, Peticion peticion, const Parte& parte);

} // namespace brimharrow
