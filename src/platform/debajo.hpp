#pragma once
// Paths below a folder, opened one component at a time without following any symbolic link: what the
// launcher writes inside the install folder stays inside it, even when something there is swapped
// for a link while it works (another program writing in the folder at the same time).

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>

namespace brimharrow::plataforma {

// An open folder; owns its descriptor.
class Carpeta {
  public:
    Carpeta() = default;
    explicit Carpeta(int fd) : fd_(fd) {}
    Carpeta(Carpeta&& otra) noexcept : fd_(std::exchange(otra.fd_, -1)) {}
    Carpeta& operator=(Carpeta&& otra) noexcept;
    Carpeta(const Carpeta&) = delete;
    Carpeta& operator=(const Carpeta&) = delete;
    ~Carpeta();

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The folder `raiz` (as given, links in it followed: it is the folder the player chose), then each
// component of the relative path `ruta` below it, opened without following links. With `crear`,
// missing folders are made on the way (`raiz` too, with its parents). A component that is a link, a file or
// anything but a folder, an absolute path or a ".." leave the result closed and say why in `ec` (ELOOP for a
// link, ENOTDIR, EINVAL for a path that leaves `raiz`).
Carpeta abrirDebajo(const std::filesystem::path& raiz, const std::filesystem::path& ruta, bool crear,
                    std::error_code& ec);
// The same below a folder already open (the result is its own descriptor, also for an empty `ruta`).
Carpeta abrirDebajo(const Carpeta& raiz, const std::filesystem::path& ruta, bool crear, std::error_code& ec);

// Whether nothing between `raiz` and `raiz`/`ruta`, `ruta`'s last component included, is a symbolic
// link; a missing component ends the check as true (nothing there to follow).
bool sinEnlacesDebajo(const std::filesystem::path& raiz, const std::filesystem::path& ruta);

// Writes `contenido` to a temporary file in the open folder and renames it over `nombre` there, so
// readers see the old content or the new one, never a part. A link at `nombre` is replaced, never
// followed. Returns the error, if any; the temporary file never survives a failure.
std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre,
                                  std::string_view contenido);
// The same for a content written in pieces: `contenido` hands them, in order, to the Salida it is
// given. For texts too large to hold whole. What `contenido` throws leaves no temporary file and is
// thrown on.
using Salida = std::function<void(std::string_view)>;
using Contenido = std::function<void(const Salida&)>;
std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre,
                                  const Contenido& contenido);
// Who may read what escribirAtomicoEn writes: anyone (settings and state files), or its owner alone
// (secrets), from the moment the temporary file exists.
enum class Lectores { todos, dueno };
std::error_code escribirAtomicoEn(const Carpeta& carpeta, std::string_view nombre, const Contenido& contenido,
                                  Lectores lectores);

} // namespace brimharrow::plataforma
