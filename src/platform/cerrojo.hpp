#pragma once
// An advisory lock on a file (flock), held while the object lives. The kernel lets go of it when the
// process ends however it ends, so a killed process never leaves it behind.

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace brimharrow::plataforma {

class Cerrojo {
  public:
    // Takes, without waiting, the lock of the folder that holds `archivo` and then the lock of
    // `archivo` itself (created if missing, never through a link, not inherited by child processes):
    // a lock file removed or replaced while a run holds it then lets no second run in. None with
    // `error` set when another open file holds either lock (std::errc::resource_unavailable_try_again)
    // or when a file cannot be opened. A file system without locks gives a Cerrojo that holds
    // nothing: the run goes on unguarded.
    static std::optional<Cerrojo> tomar(const std::filesystem::path& archivo, std::error_code& error);

    Cerrojo(Cerrojo&& otro) noexcept
        : fd_(std::exchange(otro.fd_, -1)), carpeta_(std::exchange(otro.carpeta_, -1)) {}
    Cerrojo& operator=(Cerrojo&& otro) noexcept {
        std::swap(fd_, otro.fd_);
        std::swap(carpeta_, otro.carpeta_);
        return *this;
    }
    ~Cerrojo();

  private:
    Cerrojo(int fd, int carpeta) : fd_(fd), carpeta_(carpeta) {}
    int fd_;
    int carpeta_;
};

} // namespace brimharrow::plataforma
