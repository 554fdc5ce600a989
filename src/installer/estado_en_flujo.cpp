/*
 * Opens a state file, checks it through its descriptor and hands that descriptor to a streaming
 * decoder. Both readers share leerCon and differ only in the decoder they pass.
 */
#include "installer/estado_en_flujo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "installer/ajustes.hpp"
#include "registros/flujo.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

// The decoder must return an optional, since every refusal here is nullopt; decodificar(0) only
// names that type and is not called.
template <class F> auto leerCon(const fs::path& archivo, F&& decodificar) -> decltype(decodificar(0)) {
    const int fd = ::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on each way out, an exception from the decoder included.
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cerrar{fd};
    struct stat st {};
    // Tested on the open file rather than the path, so what is checked is what gets decoded.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > Ajustes::limiteLista)
        return std::nullopt;
    return decodificar(fd);
}

} // namespace

std::optional<Huellas> leerHuellas(const fs::path& archivo, const ListaArchivos* lista) {
    return leerCon(archivo, [lista](int fd) { return flujo::huellas(fd, Ajustes::limiteLista, lista); });
}

std::optional<ManifiestoGuardado> leerManifiestoGuardado(const fs::path& archivo) {
    return leerCon(archivo, [](int fd) { return flujo::manifiestoGuardado(fd, Ajustes::limiteLista); });
}

} // namespace brimharrow
