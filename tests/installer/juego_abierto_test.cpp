/*
 * Checks that juegoAbierto sees a running game only from the install folder its executable belongs
 * to. A copy of /bin/sleep stands in for the game, JuegoEnMarcha keeps it running for a scope, and
 * Instalador objects for that folder and for others are asked about it.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::sinRed;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A copy of /bin/sleep at the game's executable path of `carpeta`.
fs::path ponerJuego(const fs::path& carpeta) {
    // The path comes from Instalador itself, so the copy lies exactly where juegoAbierto's own
    // class places the executable.
    const fs::path exe = Instalador::crear(carpeta, sinRed(), Juego::brimharrow())->ejecutable();
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, static_cast<fs::perms>(0755));
    return exe;
}

// The game running from `exe` for as long as this object lives; killed and reaped at the end.
class JuegoEnMarcha {
  public:
    explicit JuegoEnMarcha(const fs::path& exe) {
        // argv needs writable strings that live through the spawn. The 60 seconds bound the
        // child's life if the destructor never runs.
        std::string ruta = exe.string(), nombre = "Brimharrow", segundos = "60";
        char* argv[] = {nombre.data(), segundos.data(), nullptr};
        // After a failed spawn the pid's content is unspecified, so it is set back to -1 for
        // iniciado and the destructor.
        if (::posix_spawn(&pid_, ruta.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~JuegoEnMarcha() {
        // kill with -1 would signal every process this user may signal, and with 0 the test's own
        // process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
    }
    // A copy would kill and wait for the same pid a second time, when it may belong to another
    // process.
    JuegoEnMarcha(const JuegoEnMarcha&) = delete;
    JuegoEnMarcha& operator=(const JuegoEnMarcha&) = delete;
    bool iniciado() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// posix_spawn returns once the child has executed, but give /proc a moment rather than race it.
bool seVeAbierto(const Instalador& inst) {
    // Fifty tries 100 ms apart give about five seconds before giving up; the first sighting
    // returns at once.
    for (int i = 0; i < 50; ++i) {
        if (inst.juegoAbierto()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(JuegoAbierto, SoloElEjecutableDeEstaCarpeta) {
    CarpetaTemporal tmp;
    const fs::path esta = tmp / "Mis Juegos" / "Brimharrow Uno";
    const fs::path otra = tmp / "Mis Juegos" / "Brimharrow Dos";
    const fs::path exe = ponerJuego(esta);
    ponerJuego(otra);

    auto inst = Instalador::crear(esta, sinRed(), Juego::brimharrow());
    auto otraInst = Instalador::crear(otra, sinRed(), Juego::brimharrow());
    EXPECT_FALSE(inst->juegoAbierto());
    {
        JuegoEnMarcha juego(exe);
        ASSERT_TRUE(juego.iniciado());
        EXPECT_TRUE(seVeAbierto(*inst));
        // One query is enough here, since seVeAbierto has already waited for the process to show.
        EXPECT_FALSE(otraInst->juegoAbierto());
        EXPECT_FALSE(Instalador::crear(tmp / "Mis Juegos", sinRed(), Juego::brimharrow())->juegoAbierto());

        // The same folder reached through a symlink, or given relative to the working folder.
        fs::create_directory_symlink(esta, tmp / "enlace");
        EXPECT_TRUE(Instalador::crear(tmp / "enlace", sinRed(), Juego::brimharrow())->juegoAbierto());
        // The working folder is shared by the whole process, so it is restored before the result
        // is checked.
        const fs::path antes = fs::current_path();
        fs::current_path(tmp / "Mis Juegos");
        const bool relativo =
            Instalador::crear("Brimharrow Uno", sinRed(), Juego::brimharrow())->juegoAbierto();
        fs::current_path(antes);
        EXPECT_TRUE(relativo);
    }
    // The block's end has killed and reaped the child, so no wait is needed.
    EXPECT_FALSE(inst->juegoAbierto()) << "el juego ya terminó";
}

TEST(JuegoAbierto, CarpetaInexistenteNoEstaAbierta) {
    CarpetaTemporal tmp;
    EXPECT_FALSE(Instalador::crear(tmp / "no" / "existe", sinRed(), Juego::brimharrow())->juegoAbierto());
}

} // namespace
