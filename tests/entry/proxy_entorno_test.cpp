// The console run through the proxy the environment names (https_proxy, all_proxy, no_proxy), with
// the release server answering only the proxy: bin/brimharrow-pruebas as a real process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "apoyo/proxy_real.hpp"
#include "apoyo/sitio.hpp"

extern char** environ;

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

struct Corrida {
    int estado = -1;
    std::string salida; // stdout and stderr together
};

// One console install into `carpeta` with these variables added to (or, with "", taken out of) the
// test's environment.
Corrida instalar(const fs::path& carpeta, const std::map<std::string, std::string>& variables) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) {
        const std::string v(*e);
        const auto nombre = v.substr(0, v.find('='));
        if (!variables.contains(nombre) && !nombre.ends_with("_proxy") && !nombre.ends_with("_PROXY"))
            entorno.push_back(v);
    }
    for (const auto& [n, v] : variables)
        if (!v.empty()) entorno.push_back(n + "=" + v);
    std::vector<char*> envp;
    for (auto& e : entorno)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programa = std::string(BRIMHARROW_BIN_DIR) + "/brimharrow-pruebas";
    std::string prueba = "--prueba";
    std::string destino = (carpeta / "juego").string();
    char* argv[] = {programa.data(), prueba.data(), destino.data(), nullptr};
    fs::create_directories(carpeta);
    const fs::path salida = carpeta / "salida.txt";
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&acciones);
    if (pid <= 0) return {};
    int estado = 0;
    waitpid(pid, &estado, 0);
    return {WIFEXITED(estado) ? WEXITSTATUS(estado) : -1, leer(salida)};
}

struct ProxyDelEntorno : ::testing::Test {
    void SetUp() override {
        sitio.publicar("2.0.0", {{"Contents/MacOS/Brimharrow", bytes("exe", 4000)},
                                 {"Contents/Resources/Data/grande.bin", bytes("grande", 300'000)}});
        sitio.http().soloDesde(salidaDeProxy);
    }
    Sitio sitio;
    CarpetaTemporal tmp;
    ProxyReal proxy{ProxyReal::Tipo::tinyproxy, "ana", "s3creta"};
    std::string conCredenciales() const {
        return "http://ana:s3creta@127.0.0.1:" + std::to_string(proxy.puerto());
    }
};

TEST_F(ProxyDelEntorno, HttpsProxyConCredencialesEnLaDireccion) {
    const auto r = instalar(tmp / "a", {{"https_proxy", conCredenciales()}});
    EXPECT_EQ(r.estado, 0) << r.salida;
    EXPECT_NE(r.salida.find("HECHO"), std::string::npos) << r.salida;
    EXPECT_EQ(r.salida.find("s3creta"), std::string::npos) << r.salida;
    EXPECT_GT(sitio.http().peticiones("/descargas/version.json"), 0);
}

TEST_F(ProxyDelEntorno, UnaVariableQueNoEsUnProxySeNombraYSeIgnora) {
    // https_proxy is no proxy: named (without its value), left out, and all_proxy takes over.
    const auto r =
        instalar(tmp / "a", {{"https_proxy", "ftp://ana:otra@proxy.lan"}, {"all_proxy", conCredenciales()}});
    EXPECT_EQ(r.estado, 0) << r.salida;
    EXPECT_NE(
        r.salida.find(
            "https_proxy: no es la dirección de un proxy (sin esquema http, socks5 o socks5h); se ignora\n"),
        std::string::npos)
        << r.salida;
    EXPECT_EQ(r.salida.find("otra"), std::string::npos) << r.salida;
}

TEST_F(ProxyDelEntorno, NoProxyYUnProxyQueRechaza) {
    // no_proxy sends the server's host directly: the server refuses a connection not from the proxy.
    auto r = instalar(tmp / "a", {{"https_proxy", conCredenciales()}, {"no_proxy", "localhost,127.0.0.1"}});
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.salida.find("FALLO red version.json: 403"), std::string::npos) << r.salida;

    const int nadie = puertoLibre();
    r = instalar(tmp / "b", {{"https_proxy", "http://127.0.0.1:" + std::to_string(nadie)}});
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.salida.find("FALLO red el proxy 127.0.0.1:" + std::to_string(nadie) + " rechazó la conexión"),
              std::string::npos)
        << r.salida;

    r = instalar(tmp / "c", {{"https_proxy", "http://127.0.0.1:" + std::to_string(proxy.puerto())}});
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.salida.find("FALLO red el proxy 127.0.0.1:" + std::to_string(proxy.puerto()) +
                            " pide credenciales"),
              std::string::npos)
        << r.salida;
}

} // namespace
