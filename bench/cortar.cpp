// The launcher's chunker on a local file, for the block-update benchmark (bench/bloques.py): the
// same function an update runs on the old version of a file (bloques::bloquesDe, from
// brimharrow_registros), with the default parameters the publisher writes into every index.
//
//   cortar bloques FILE        one line per block: offset, length, SHA-256 (hex)
//   cortar velocidad FILE N    cuts FILE N times; one line per pass: seconds, blocks, bytes
//
// bench/correr --bloques builds it against the benchmark's own build of the library.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "registros/huella.hpp"
#include "troceo/cortador.hpp"

using namespace brimharrow;

namespace {

int abrir(const char* ruta) {
    const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(ruta);
        std::exit(1);
    }
    return fd;
}

int uso() {
    std::fputs("usage: cortar bloques FILE\n       cortar velocidad FILE N\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return uso();
    const std::string orden = argv[1];
    try {
        if (orden == "bloques" && argc == 3) {
            const int fd = abrir(argv[2]);
            for (const auto& b : bloques::bloquesDe(fd, bloques::Parametros{}))
                std::printf("%lld %u %s\n", static_cast<long long>(b.desde), b.largo,
                            hex(b.sha.data(), b.sha.size()).c_str());
            ::close(fd);
            return 0;
        }
        if (orden == "velocidad" && argc == 4) {
            const int veces = std::atoi(argv[3]);
            if (veces < 1) return uso();
            const int fd = abrir(argv[2]);
            for (int i = 0; i < veces; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                const auto lista = bloques::bloquesDe(fd, bloques::Parametros{});
                const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
                long long bytes = 0;
                for (const auto& b : lista)
                    bytes += b.largo;
                std::printf("%.6f %zu %lld\n", s.count(), lista.size(), bytes);
                std::fflush(stdout);
            }
            ::close(fd);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cortar: %s\n", e.what());
        return 1;
    }
    return uso();
}
