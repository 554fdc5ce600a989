// brimharrow-servidor CARPETA_DE_PUBLICACION [--puerto N] [--certificado PEM --clave KEY]
//                     [--usuario CORREO:CLAVE[:CODIGO]]...
// (--puerto 0: a free port chosen by the system, shown in the first line of output)
// Serves a published release tree (the folder that holds "descargas/") over HTTPS on 127.0.0.1 until
// SIGINT or SIGTERM, and the test account API of docs/api-cuentas.md under "cuentas/". Without
// --certificado it presents the build's development certificate, the one development builds of the
// launcher pin. --usuario replaces the default test users that sign in with a password (CODIGO: a
// second factor).

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cuentas_prueba/cuentas_prueba.hpp"
#include "servidor_prueba/servidor_prueba.hpp"

namespace fs = std::filesystem;

namespace {

int uso() {
    std::fprintf(stderr, "usage: brimharrow-servidor RELEASE_FOLDER [--puerto N] "
                         "[--certificado PEM --clave KEY] [--usuario EMAIL:PASSWORD[:CODE]]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    fs::path carpeta;
    int puerto = 8443;
    fs::path certificado = BRIMHARROW_CERT_PEM;
    fs::path clave = BRIMHARROW_CERT_CLAVE;
    bool certificadoDado = false, claveDada = false;
    std::vector<brimharrow::UsuarioPrueba> usuarios;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hayValor = i + 1 < argc;
        if (a == "--puerto" && hayValor) {
            try {
                std::size_t fin = 0;
                puerto = std::stoi(argv[++i], &fin);
                if (argv[i][fin] != '\0' || puerto < 0 || puerto > 65535) return uso();
            } catch (const std::exception&) {
                return uso();
            }
        } else if (a == "--certificado" && hayValor) {
            certificado = argv[++i];
            certificadoDado = true;
        } else if (a == "--clave" && hayValor) {
            clave = argv[++i];
            claveDada = true;
        } else if (a == "--usuario" && hayValor) {
            auto u = brimharrow::usuarioDeTexto(argv[++i], "jugador-" + std::to_string(usuarios.size() + 1));
            if (!u) return uso();
            usuarios.push_back(*u);
        } else if (carpeta.empty() && !a.starts_with("--")) {
            carpeta = a;
        } else {
            return uso();
        }
    }
    if (carpeta.empty() || certificadoDado != claveDada) return uso();
    std::error_code ec;
    if (!fs::is_directory(carpeta, ec)) {
        std::fprintf(stderr, "brimharrow-servidor: %s is not a folder\n", carpeta.c_str());
        return 1;
    }
    if (!fs::exists(certificado, ec) || !fs::exists(clave, ec)) {
        std::fprintf(stderr,
                     "brimharrow-servidor: no certificate at %s: build with scripts/compilar to make "
                     "one, or give --certificado and --clave\n",
                     certificado.c_str());
        return 1;
    }

    // Block the stop signals before any thread starts, so that only sigwait below receives them.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);

    try {
        auto cuentas = brimharrow::EstadoCuentas::usuariosDePrueba();
        if (!usuarios.empty()) {
            std::erase_if(cuentas, [](const auto& u) { return !u.google; });
            cuentas.insert(cuentas.begin(), usuarios.begin(), usuarios.end());
        }
        brimharrow::EstadoCuentas estadoCuentas(cuentas);
        brimharrow::ServidorPrueba servidor(carpeta, certificado, clave);
        brimharrow::montarCuentas(servidor.http(), estadoCuentas);
        servidor.iniciar(puerto);
        std::printf("sirviendo %s/ desde %s\n", servidor.url().c_str(), carpeta.c_str());
        std::printf("huella %s\n", servidor.huella().c_str());
        std::fflush(stdout);
        int senal = 0;
        sigwait(&senales, &senal);
        servidor.detener();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimharrow-servidor: %s\n", e.what());
        return 1;
    }
    return 0;
}
