#include "platform/notas.hpp"

#include <sys/xattr.h>

namespace brimharrow::plataforma {

namespace {
constexpr const char* kNombre = "user.brimharrow.nota";
// Notes are digests and the like: anything longer is not ours.
constexpr std::size_t kLargoMaximo = 256;
} // namespace

std::optional<std::string> notaDe(int fd) {
    char buffer[kLargoMaximo];
    const ssize_t n = ::fgetxattr(fd, kNombre, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool anotar(int fd, std::string_view nota) {
    if (nota.size() > kLargoMaximo) return false;
    return ::fsetxattr(fd, kNombre, nota.data(), nota.size(), 0) == 0;
}

void borrarNota(int fd) {
    ::fremovexattr(fd, kNombre);
}

} // namespace brimharrow::plataforma
