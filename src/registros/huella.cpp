// File digests: SHA-256 rendered as lowercase hex, the one digest text of the launcher.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "registros/huella.hpp"

#include "fallos/fallo.hpp"
#include "memoria/bufer_alineado.hpp"

namespace brimharrow {

namespace {
constexpr std::size_t trozo = 1 << 20; // 1 MiB per read: bounded memory, cancellable between reads

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};
struct Contexto {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    ~Contexto() { EVP_MD_CTX_free(c); }
};
} // namespace

std::string hex(const unsigned char* datos, std::size_t n) {
    static constexpr char digitos[] = "0123456789abcdef";
    std::string r(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        r[2 * i] = digitos[datos[i] >> 4];
        r[2 * i + 1] = digitos[datos[i] & 0xf];
    }
    return r;
}

std::string huellaArchivo(const std::filesystem::path& archivo, std::stop_token parar) {
    // Without blocking and without following a final link: a FIFO or a link put where a file is
    // expected is not hashed (and cannot hang the caller).
    int fd = ::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), archivo.string());
    Descriptor d{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw std::system_error(EINVAL, std::generic_category(),
                                archivo.string() + ": no es un archivo normal");
    return huellaDe(fd, parar, archivo.string());
}

std::string huellaDe(int fd, std::stop_token parar, const std::string& nombre) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Contexto ctx;
    // EVP picks the CPU's SHA instructions when it has them.
    if (!ctx.c || EVP_DigestInit_ex(ctx.c, EVP_sha256(), nullptr) != 1)
        throw Fallo::otro("sha256 no disponible");
    // One buffer per thread, kept between files: a fresh block per file costs page faults (or a map
    // and unmap) every time, which costs more than hashing a small file.
    thread_local const BuferAlineado buffer = buferAlineado(trozo);
    for (;;) {
        if (parar.stop_requested()) throw Cancelado{};
        ssize_t n = ::read(fd, buffer.get(), trozo);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), nombre);
        if (n == 0) break;
        EVP_DigestUpdate(ctx.c, buffer.get(), static_cast<std::size_t>(n));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    EVP_DigestFinal_ex(ctx.c, md, &largo);
    return hex(md, largo);
}

std::string huellaDeTexto(std::string_view datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr) != 1) return {};
    return hex(md, n);
}

} // namespace brimharrow
