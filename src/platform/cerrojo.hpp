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
    // Opens `archivo` (created if missing, never through a link, not inherited by child processes)
    // and takes its lock without waiting. None with `error` set when another open file holds the
    // lock (std::errc::resource_unavailable_try_again) or when the file cannot be opened. A file
    // system without locks gives a Cerrojo that holds nothing: the run goes on unguarded.
    static std::optional<Cerrojo> tomar(const std::filesystem::path& archivo, std::error_code& error);

    Cerrojo(Cerrojo&& otro) noexcept : fd_(std::exchange(otro.fd_, -1)) {}
    Cerrojo& operator=(Cerrojo&& otro) noexcept {
        std::swap(fd_, otro.fd_);
        return *this;
    }
    ~Cerrojo();

  private:
    explicit Cerrojo(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace brimharrow::plataforma
