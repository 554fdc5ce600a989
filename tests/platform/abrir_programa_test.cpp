// Starting a program on its own: environment, session, standard streams and descriptors, as the
// started program sees them.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "platform/abrir_programa.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The report the program writes, once it is whole.
std::string esperar(const fs::path& archivo) {
    std::string s;
    esperarHasta([&] {
        s = leer(archivo);
        return s.find("fin\n") != std::string::npos;
    });
    return s;
}

TEST(AbrirPrograma, EntornoSesionPropiaYNadaHeredado) {
    CarpetaTemporal tmp;
    const fs::path salida = tmp / "salida.txt";
    const fs::path programa = tmp / "Mi Juego" / "programa";
    // The started program reports what it received: its arguments, the variables, its session,
    // where its standard streams go and which descriptors it holds.
    escribir(programa, "#!/bin/sh\n"
                       "entrada=$(readlink /proc/$$/fd/0) salida=$(readlink /proc/$$/fd/1)\n"
                       "{\n"
                       "echo \"args=$#\"\n"
                       "echo \"nueva=$PRUEBA_NUEVA\"\n"
                       "echo \"vieja=$PRUEBA_VIEJA\"\n"
                       "echo \"otra=$PRUEBA_OTRA\"\n"
                       "echo \"sesion=$(cut -d' ' -f6 /proc/$$/stat) pid=$$\"\n"
                       "echo \"padre=$PPID\"\n"
                       "echo \"in=$entrada out=$salida\"\n"
                       "echo \"heredado=$(readlink /proc/$$/fd/100)\"\n"
                       "echo fin\n"
                       "} > \"$PRUEBA_SALIDA\"\n");
    fs::permissions(programa, static_cast<fs::perms>(0755));

    // A descriptor of ours without close-on-exec must not reach the program.
    int fd = ::open((tmp / "abierto.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 100), 100);
    ::setenv("PRUEBA_VIEJA", "de antes", 1);
    ::setenv("PRUEBA_OTRA", "se hereda", 1);

    std::error_code ec = plataforma::abrirPrograma(
        programa, {{"PRUEBA_NUEVA", "a b=c"}, {"PRUEBA_VIEJA", "nueva"}, {"PRUEBA_SALIDA", salida.string()}});
    ::close(100);
    ::close(fd);
    ::unsetenv("PRUEBA_VIEJA");
    ::unsetenv("PRUEBA_OTRA");
    ASSERT_FALSE(ec) << ec.message();

    const std::string s = esperar(salida);
    EXPECT_NE(s.find("args=0\n"), std::string::npos) << s;
    EXPECT_NE(s.find("nueva=a b=c\n"), std::string::npos) << s;
    EXPECT_NE(s.find("vieja=nueva\n"), std::string::npos) << s;
    EXPECT_NE(s.find("otra=se hereda\n"), std::string::npos) << s;
    EXPECT_NE(s.find("in=/dev/null out=/dev/null\n"), std::string::npos) << s;
    EXPECT_NE(s.find("heredado=\n"), std::string::npos) << s;
    // The program leads a session of its own.
    auto sesion = s.find("sesion=");
    ASSERT_NE(sesion, std::string::npos);
    std::string linea = s.substr(sesion, s.find('\n', sesion) - sesion);
    auto espacio = linea.find(' ');
    EXPECT_EQ(linea.substr(7, espacio - 7), linea.substr(espacio + 5)) << linea;
    // Nor is it our child: nothing of the launcher has to wait for it, however long it runs.
    EXPECT_EQ(s.find("padre=" + std::to_string(::getpid()) + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find("padre="), std::string::npos) << s;
}

TEST(AbrirPrograma, ErrorDelSistema) {
    CarpetaTemporal tmp;
    EXPECT_EQ(plataforma::abrirPrograma(tmp / "no-existe", {}), std::errc::no_such_file_or_directory);
    escribir(tmp / "no-ejecutable", "#!/bin/sh\n");
    fs::permissions(tmp / "no-ejecutable", static_cast<fs::perms>(0644));
    // Root may open any file but still needs an execute bit to run it.
    EXPECT_EQ(plataforma::abrirPrograma(tmp / "no-ejecutable", {}), std::errc::permission_denied);
}

// Started as our own child, the program's end is known: how it exited, or the signal that ended it.
TEST(AbrirProgramaHijo, SeSabeComoTermina) {
    CarpetaTemporal tmp;
    struct Caso {
        std::string guion;
        int codigo, senal;
    };
    const Caso casos[] = {
        {"exit 0", 0, 0},
        {"exit 3", 3, 0},
        {"kill -SEGV $$", 0, SIGSEGV},
        {"[ \"$PRUEBA_HIJO\" = si ] && [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && exit 7", 7, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.guion);
        escribir(tmp / "juego", "#!/bin/sh\n" + c.guion + "\n");
        fs::permissions(tmp / "juego", static_cast<fs::perms>(0755));
        std::shared_ptr<plataforma::Hijo> hijo;
        ASSERT_FALSE(plataforma::abrirProgramaHijo(tmp / "juego", {{"PRUEBA_HIJO", "si"}}, hijo));
        ASSERT_TRUE(hijo);
        const auto fin = hijo->esperar({});
        ASSERT_TRUE(fin.has_value());
        EXPECT_EQ(fin->codigo, c.codigo);
        EXPECT_EQ(fin->senal, c.senal);
        EXPECT_EQ(fin->bien(), c.codigo == 0 && c.senal == 0);
        EXPECT_EQ(hijo->esperar({})->codigo, c.codigo) << "asked again, the same answer";
    }
}

// A stop request ends the wait, not the program; a program that cannot start is an error.
TEST(AbrirProgramaHijo, PararNoTerminaElProgramaYLosErroresSeDicen) {
    CarpetaTemporal tmp;
    escribir(tmp / "juego", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(tmp / "juego", static_cast<fs::perms>(0755));
    std::shared_ptr<plataforma::Hijo> hijo;
    ASSERT_FALSE(plataforma::abrirProgramaHijo(tmp / "juego", {}, hijo));
    std::stop_source parar;
    // The stop comes while the program runs (it has become `sleep`) and the wait goes on.
    std::jthread quien([&] {
        const fs::path exe = "/proc/" + std::to_string(hijo->pid()) + "/exe";
        esperarHasta([&] {
            std::error_code ec;
            return fs::read_symlink(exe, ec).filename() == "sleep";
        });
        parar.request_stop();
    });
    // No end is told, and the program, which sleeps 30 s, is still there: the stop ended the wait.
    EXPECT_FALSE(hijo->esperar(parar.get_token()).has_value());
    EXPECT_EQ(::kill(hijo->pid(), 0), 0) << "still running";
    ::kill(hijo->pid(), SIGKILL);
    const auto fin = hijo->esperar({});
    ASSERT_TRUE(fin.has_value());
    EXPECT_EQ(fin->senal, SIGKILL);

    std::shared_ptr<plataforma::Hijo> ninguno;
    EXPECT_EQ(plataforma::abrirProgramaHijo(tmp / "no-existe", {}, ninguno),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(ninguno);
}

} // namespace
