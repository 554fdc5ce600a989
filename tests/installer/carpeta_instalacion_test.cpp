// The install folder: what it says of the game installed there, the game running from it, its lock,
// and the room it has.

#include <plist/plist.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/esperar.hpp"
#include "fallos/fallo.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/desinstalacion.hpp"
#include "installer/mudanza.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::esperarHasta;
using brimharrow::prueba::leer;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program. posix_spawn below takes the child's environment as
// an explicit argument, and passing this hands down the test's own.
extern char** environ;

namespace {

// `valor` goes in as raw XML, tags included and unescaped, so a case can choose the value's type
// as well as its text: "<string>1.4.2</string>" or "<integer>3</integer>".
std::string plistXml(const std::string& valor) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Brimharrow</string>
  <key>CFBundleShortVersionString</key>)" +
           valor + "\n</dict></plist>\n";
}

std::string plistBinario(const std::string& version) {
    plist_t d = plist_new_dict();
    // The dictionary takes ownership of the string node, so the single plist_free of `d` below
    // releases both.
    plist_dict_set_item(d, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    char* bin = nullptr;
    uint32_t largo = 0;
    plist_to_bin(d, &bin, &largo);
    // The length is passed because binary plists contain zero bytes, and a plain C-string copy
    // would stop at the first. The copy must come before the buffer is freed.
    std::string r(bin, largo);
    plist_to_bin_free(bin);
    plist_free(d);
    return r;
}

// A temporary install folder that starts with no game in it; each helper adds one piece, so a test
// states exactly what is there. `tmp` must stay declared before `carpeta`, whose initializer reads
// its path.
struct Carpeta {
    CarpetaTemporal tmp;
    CarpetaInstalacion carpeta{tmp.ruta(), Juego::brimharrow()};

    fs::path en(const std::string& ruta) const { return carpeta.app() / ruta; }
    // The mode is set after the write, so calling this again over a usable executable, as the 0644
    // case does, leaves it without execute permission.
    void ejecutable(const std::string& bytes = "exe", unsigned permisos = 0755) {
        escribir(carpeta.ejecutable(), bytes);
        fs::permissions(carpeta.ejecutable(), static_cast<fs::perms>(permisos));
    }
    // Encoded with the installer's own type, so the mark is in the form the code under test reads.
    // Only the version varies between tests.
    void marca(const std::string& version) {
        escribir(carpeta.estado("instalado.json"), codificar(Marca{version, "2025-03-01T10:20:30Z"}));
    }
    void infoPlist(const std::string& contenido) { escribir(en("Contents/Info.plist"), contenido); }
    void datosUnity(const std::string& bytes) {
        escribir(en("Contents/Resources/Data/globalgamemanagers"), bytes);
    }
};

// The mark says 1.4.1 in each case and a readable bundle says 1.4.2, so the answer shows which
// source it came from. A plist that is missing, broken, not a dictionary or holding a non-text
// version falls back to the mark.
TEST(VersionInstalada, DelBundleConLaMarcaComoRespaldo) {
    struct Caso {
        const char* nombre;
        std::string plist; // empty: no Info.plist
        std::optional<std::string> esperada;
    } casos[] = {
        {"xml", plistXml("<string>1.4.2</string>"), "1.4.2"},
        {"binario", plistBinario("1.4.2"), "1.4.2"},
        {"sin plist", "", "1.4.1"},
        {"clave no texto", plistXml("<integer>3</integer>"), "1.4.1"},
        {"plist roto", "<plist><dict><key>CFBundle", "1.4.1"},
        {"no diccionario", R"(<?xml version="1.0"?><plist version="1.0"><string>1.4.2</string></plist>)",
         "1.4.1"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        d.ejecutable();
        d.marca("1.4.1");
        if (!c.plist.empty()) d.infoPlist(c.plist);
        EXPECT_EQ(d.carpeta.versionInstalada(), c.esperada);
    }
}

// Each case starts from a complete install and breaks one thing. The plist still says 1.4.2 in the
// cases without a legible mark, yet no version is reported: the bundle names the version only when
// the mark can be read too.
TEST(VersionInstalada, ExigeEjecutableUtilizableYMarcaLegible) {
    struct Caso {
        const char* nombre;
        std::function<void(Carpeta&)> estropear;
    } casos[] = {
        {"sin permiso de ejecución", [](Carpeta& d) { d.ejecutable("exe", 0644); }},
        {"sin ejecutable", [](Carpeta& d) { fs::remove(d.carpeta.ejecutable()); }},
        {"ejecutable es carpeta",
         [](Carpeta& d) {
             // The file has to go first, since create_directories does not replace it. A folder
             // normally carries execute bits, so permissions alone would not tell it from a
             // program.
             fs::remove(d.carpeta.ejecutable());
             fs::create_directories(d.carpeta.ejecutable());
         }},
        {"sin marca", [](Carpeta& d) { fs::remove(d.carpeta.estado("instalado.json")); }},
        {"marca ilegible",
         [](Carpeta& d) { escribir(d.carpeta.estado("instalado.json"), R"({"version":"1"})"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        d.ejecutable();
        d.marca("1.4.1");
        d.infoPlist(plistXml("<string>1.4.2</string>"));
        // Proves the install was good before it is broken; otherwise a nullopt below could come
        // from a faulty setup.
        ASSERT_EQ(d.carpeta.versionInstalada(), "1.4.2");
        c.estropear(d);
        EXPECT_EQ(d.carpeta.versionInstalada(), std::nullopt);
        EXPECT_FALSE(d.carpeta.necesitaActualizar("9.9")) << "nada instalado, nada que actualizar";
    }
}

TEST(Deteccion, InstalacionInterrumpida) {
    Carpeta d;
    EXPECT_FALSE(d.carpeta.juegoPresente());
    EXPECT_FALSE(d.carpeta.instalacionInterrumpida());

    d.ejecutable();
    // An executable with this file and no mark is a game that is present, has no installed version
    // and counts as interrupted. An empty object is enough for that.
    escribir(d.carpeta.estado("instalando.json"), "{}");
    EXPECT_TRUE(d.carpeta.juegoPresente());
    EXPECT_EQ(d.carpeta.versionInstalada(), std::nullopt);
    EXPECT_TRUE(d.carpeta.instalacionInterrumpida());
}

// With bundle 1.4.2 and mark 1.4.1, asking for either version finds the folder up to date, and
// only 1.4.3, which matches neither, needs an update. Without a bundle version the mark decides
// alone.
TEST(NecesitaActualizar, AlDiaSiElBundleOLaMarcaNombranLaVersion) {
    struct Caso {
        std::optional<std::string> bundle;
        std::string marca;
        std::string version;
        bool necesita;
    } casos[] = {
        {"1.4.2", "1.4.1", "1.4.1", false},     {"1.4.2", "1.4.1", "1.4.2", false},
        {"1.4.2", "1.4.1", "1.4.3", true},      {std::nullopt, "1.4.1", "1.4.1", false},
        {std::nullopt, "1.4.1", "1.4.2", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.version);
        Carpeta d;
        d.ejecutable();
        d.marca(c.marca);
        if (c.bundle) d.infoPlist(plistXml("<string>" + *c.bundle + "</string>"));
        EXPECT_EQ(d.carpeta.necesitaActualizar(c.version), c.necesita);
    }
}

// The limit applies to where a version starts, not where it ends. The 11-character version after
// 4085 filler bytes ends on the last byte of the window; one starting at offset 4095 is still read
// whole past it; one starting at 4096 is not seen.
TEST(VersionUnity, PrimeraVersionQueEmpiezaEnLosPrimeros4096Bytes) {
    const std::string v = "2022.3.21f1";
    // The filler is a letter, so it can neither begin a version nor add digits to the one that
    // follows.
    auto relleno = [](std::size_t n) { return std::string(n, 'x'); };
    struct Caso {
        const char* nombre;
        // Cases with zero bytes give an explicit length, 12 for the "UnityFS" header, because a
        // literal converted without one would end at its first zero.
        std::string datos;
        std::optional<std::string> esperada;
    } casos[] = {
        {"seguida de un cero", std::string("UnityFS\0\0\0\0\x07", 12) + v + std::string("\0\x01\x02", 3), v},
        {"número de compilación largo", "2021.3.45f123" + std::string(1, '\0') + "99", "2021.3.45f123"},
        {"letras a b p", "..2020.1.0a7 2020.1.0b7", "2020.1.0a7"},
        {"la más a la izquierda", "12021.3.5p2", "2021.3.5p2"},
        {"UTF-8 inválido delante", "\xff\xfe\xe2\x82" + v, v},
        {"incompleta y después otra", "2021.3.f1 2019.4.40f1", "2019.4.40f1"},
        {"letra no válida", "2021.3.5c1", std::nullopt},
        {"termina justo en el byte 4096", relleno(4096 - v.size()) + v, v},
        {"empieza en el 4095 y sigue después", relleno(4095) + "2022.3.21f12345", "2022.3.21f12345"},
        {"empieza en el byte 4096", relleno(4096) + v, std::nullopt},
        {"archivo vacío", "", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        d.datosUnity(c.datos);
        EXPECT_EQ(d.carpeta.versionUnity(), c.esperada);
    }
    // A missing data file gives the same answer as the empty one in the table.
    Carpeta sinDatos;
    EXPECT_EQ(sinDatos.carpeta.versionUnity(), std::nullopt);
}

TEST(EspacioLibre, PreguntaAlAntepasadoExistenteMasCercano) {
    CarpetaTemporal tmp;
    // None of the three levels exists, so the free space has to come from the temporary folder
    // above them. The amount depends on the disk, hence only a check that it is positive.
    const CarpetaInstalacion carpeta(tmp / "no/existe/todavia", Juego::brimharrow());
    EXPECT_GT(carpeta.espacioLibre(), 0);
}

// One run at a time: while the folder's lock is held, taking it again fails at once naming the folder,
// and so do the uninstall and the move, which take the same lock; once it goes, it can be taken.
TEST(Cerrojo, LaCarpetaEnUsoSeDiceYNoSeToca) {
    Carpeta d;
    d.ejecutable();
    d.marca("1.0.0");
    const CarpetaInstalacion& c = d.carpeta;
    CarpetaTemporal otra;
    const std::vector<std::pair<const char*, std::function<void()>>> intentos = {
        {"tomarla otra vez", [&] { (void)c.tomarCerrojo(); }},
        {"desinstalar", [&] { (void)desinstalar(c); }},
        {"mudar", [&] { mudar(c, otra / "destino", Manifiesto{}); }},
        {"retomar una mudanza", [&] { (void)retomarMudanza(c); }},
    };
    {
        // The lock lasts as long as this object, so it must be kept in a variable; a discarded
        // result would free the folder before the first attempt.
        const auto cerrojo = c.tomarCerrojo();
        for (const auto& [nombre, intento] : intentos) {
            SCOPED_TRACE(nombre);
            try {
                intento();
                // Records the failure without leaving the loop, so the remaining attempts are
                // still tried.
                ADD_FAILURE() << "went ahead on a folder in use";
            } catch (const Fallo& f) {
                EXPECT_TRUE(f.carpetaEnUso());
                EXPECT_EQ(f.detalle(), "carpeta en uso por otro lanzador: " + c.ruta().string());
            }
        }
        EXPECT_EQ(c.versionInstalada(), "1.0.0") << "nothing was removed";
        EXPECT_FALSE(fs::exists(otra / "destino"));
    }
    EXPECT_NO_THROW((void)c.tomarCerrojo()) << "the lock goes with its holder";
}

// A copy of /bin/sleep at the game's executable path of `carpeta`.
fs::path ponerJuego(const fs::path& carpeta) {
    // The path is asked of the class under test, so the copy lands exactly where juegoAbierto will
    // look.
    const fs::path exe = CarpetaInstalacion(carpeta, Juego::brimharrow()).ejecutable();
    fs::create_directories(exe.parent_path());
    // A real copy, not a link: the running process must have its executable inside this folder.
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, static_cast<fs::perms>(0755));
    return exe;
}

// The game running from `exe` for as long as this object lives; killed and reaped at the end.
class JuegoEnMarcha {
  public:
    explicit JuegoEnMarcha(const fs::path& exe) {
        // argv needs writable characters, hence named strings. The process name is the same
        // whichever folder it runs from, so only the executable's path can tell two games apart.
        std::string ruta = exe.string(), nombre = "Brimharrow", segundos = "60";
        char* argv[] = {nombre.data(), segundos.data(), nullptr};
        // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is
        // set back to -1 for the destructor and iniciado() to rely on.
        if (::posix_spawn(&pid_, ruta.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~JuegoEnMarcha() {
        // This guard matters: kill with -1 would signal every process the user may signal, and
        // with 0 the test's own process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
    }
    // A copy would kill and reap the same pid a second time, when it might already belong to
    // another process.
    JuegoEnMarcha(const JuegoEnMarcha&) = delete;
    JuegoEnMarcha& operator=(const JuegoEnMarcha&) = delete;
    bool iniciado() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Two folders hold identical executables and only the first one's is started, so a match by name
// or content would wrongly report the second as open. The paths contain spaces on purpose.
TEST(JuegoAbierto, SoloElEjecutableDeEstaCarpeta) {
    CarpetaTemporal tmp;
    const fs::path esta = tmp / "Mis Juegos" / "Brimharrow Uno";
    const fs::path otra = tmp / "Mis Juegos" / "Brimharrow Dos";
    const fs::path exe = ponerJuego(esta);
    ponerJuego(otra);

    const CarpetaInstalacion carpeta(esta, Juego::brimharrow());
    const CarpetaInstalacion otraCarpeta(otra, Juego::brimharrow());
    EXPECT_FALSE(carpeta.juegoAbierto());
    {
        JuegoEnMarcha juego(exe);
        ASSERT_TRUE(juego.iniciado());
        // posix_spawn returns once the child has executed; /proc shows it a moment later.
        EXPECT_TRUE(esperarHasta([&] { return carpeta.juegoAbierto(); }));
        EXPECT_FALSE(otraCarpeta.juegoAbierto());
        // The parent folder contains the running executable further down, but not at its own
        // executable path, so being an ancestor is not enough.
        EXPECT_FALSE(CarpetaInstalacion(tmp / "Mis Juegos", Juego::brimharrow()).juegoAbierto());

        // The same folder reached through a symlink, or given relative to the working folder.
        fs::create_directory_symlink(esta, tmp / "enlace");
        EXPECT_TRUE(CarpetaInstalacion(tmp / "enlace", Juego::brimharrow()).juegoAbierto());
        const fs::path antes = fs::current_path();
        fs::current_path(tmp / "Mis Juegos");
        // The result is stored and checked only after the working folder, which the whole process
        // shares, has been put back.
        const bool relativo = CarpetaInstalacion("Brimharrow Uno", Juego::brimharrow()).juegoAbierto();
        fs::current_path(antes);
        EXPECT_TRUE(relativo);
    }
    // No waiting is needed here: the destructor has already reaped the process.
    EXPECT_FALSE(carpeta.juegoAbierto()) << "el juego ya terminó";
}

TEST(JuegoAbierto, CarpetaInexistenteNoEstaAbierta) {
    CarpetaTemporal tmp;
    // A path that cannot be resolved means a closed game, not an exception.
    EXPECT_FALSE(CarpetaInstalacion(tmp / "no" / "existe", Juego::brimharrow()).juegoAbierto());
}

} // namespace
