/*
 * Opens local files and checks by SHA-256 whether a stretch of one holds a wanted block, and
 * builds the note for partial files.
 */
#include "installer/plan_bloques.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace brimharrow {

std::string notaDeBloques(const std::string& sha256) {
    return "bloques:" + sha256;
}

Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

int abrirLocal(const fs::path& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Tested on the open descriptor, not the path, so the file checked is the one returned.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool tieneBloque(int fd, std::int64_t desde, std::uint32_t largo, const bloques::Sha256& sha) {
    // One buffer per thread, kept between calls and grown for a larger block.
    thread_local std::vector<unsigned char> buffer(bloques::Parametros{}.maximo);
    if (buffer.size() < largo) buffer.resize(largo);
    for (std::uint32_t leido = 0; leido < largo;) {
        const ssize_t n = ::pread(fd, buffer.data() + leido, largo - leido, desde + leido);
        if (n < 0 && errno == EINTR) continue;
        // A file that ends before `largo` bytes is no match, as is a read error.
        if (n <= 0) return false;
        leido += static_cast<std::uint32_t>(n);
    }
    bloques::Sha256 h{};
    unsigned int n = 0;
    return EVP_Digest(buffer.data(), largo, h.data(), &n, EVP_sha256(), nullptr) == 1 && h == sha;
}

} // namespace brimharrow
