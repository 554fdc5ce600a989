// The desktop launcher's diagnostics file and the lines its messages give.

#include <gtest/gtest.h>

#include <regex>

#include "apoyo/carpeta_temporal.hpp"
#include "shell/diario.hpp"
#include "shell/mensajes.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
using nlohmann::json;
namespace fs = std::filesystem;

// Checks the log file through what lands on disk, and the message-to-line function on its own. The
// file tests each give a Diario a path inside a fresh temporary folder, write with anotar, then
// read the file back, so they rely on each line being readable while the Diario still exists. The
// last test touches no file: it compares lineaDeDiario's result with a table.
TEST(Diario, UnaLineaPorEventoConSuHoraYLaCarpetaCreada) {
    CarpetaTemporal dir;
    Diario d(dir / "estado" / "Brimharrow Lanzador" / "brimharrow.log");
    d.anotar("orden instalar");
    // The line feed and the carriage return must each come out as one space, so text inside a
    // message can't start a log line of its own.
    d.anotar("error red estado 404\nFALLO falso\r");
    const std::string texto = leer(dir / "estado" / "Brimharrow Lanzador" / "brimharrow.log");
    // regex_match has to cover the whole text, so an extra line or stray byte fails too.
    EXPECT_TRUE(std::regex_match(
        texto, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ orden instalar\n"
                          "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ error red estado 404 FALLO falso \n")))
        << texto;
    // The mask keeps the nine permission bits and the setuid, setgid and sticky bits; the result
    // must be exactly 0600.
    EXPECT_EQ(fs::status(dir / "estado" / "Brimharrow Lanzador" / "brimharrow.log").permissions() &
                  fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Diario, LlenoPasaAAnteriorYNuncaCreceSinLimite) {
    CarpetaTemporal dir;
    const fs::path archivo = dir / "brimharrow.log";
    Diario d(archivo, 1000);
    // With its time stamp, a three-digit line takes 72 bytes, so 200 lines come to about 14 kB and
    // the 1000-byte limit is reached many times.
    for (int i = 0; i < 200; ++i)
        d.anotar("línea " + std::to_string(i) + std::string(40, 'x'));
    EXPECT_LE(fs::file_size(archivo), 1000u);
    EXPECT_LE(fs::file_size(dir / "brimharrow.log.1"), 1000u);
    EXPECT_NE(leer(archivo).find("línea 199"), std::string::npos) << "the newest line is in the current file";
    EXPECT_EQ(leer(archivo).find("línea 0x"), std::string::npos);
    // The older file is not itself renamed along a chain; only one is kept.
    EXPECT_FALSE(fs::exists(dir / "brimharrow.log.1.1"));
}

// A huge field (a path of megabytes from a hostile folder or page) is cut: one line never pushes the
// earlier ones out of the log.
TEST(Diario, UnaLineaEnormeSeCortaYNoSeLlevaLasDemas) {
    CarpetaTemporal dir;
    const fs::path archivo = dir / "brimharrow.log";
    Diario d(archivo, 512u << 10);
    d.anotar("orden instalar");
    // At 3 MiB, this message alone is six times the file's limit.
    d.anotar("error disco " + std::string(3u << 20, 'r') + ": No space left on device");
    d.anotar("terminó instalar: 1.0.0");
    const std::string texto = leer(archivo);
    // The bound covers all three lines together.
    EXPECT_LT(texto.size(), 2048u);
    EXPECT_NE(texto.find("orden instalar"), std::string::npos);
    EXPECT_NE(texto.find("error disco rrrr"), std::string::npos);
    EXPECT_NE(texto.find("[...]"), std::string::npos);
    EXPECT_NE(texto.find("terminó instalar: 1.0.0"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "brimharrow.log.1")) << "nothing had to be rotated away";
}

TEST(Diario, UnEnlaceEnSuLugarNoSeSigue) {
    CarpetaTemporal dir;
    escribir(dir / "ajeno.txt", "ajeno");
    // The link stands at the log's own path before the Diario is built.
    fs::create_symlink(dir / "ajeno.txt", dir / "brimharrow.log");
    Diario(dir / "brimharrow.log").anotar("orden instalar");
    EXPECT_EQ(leer(dir / "ajeno.txt"), "ajeno");
}

TEST(Diario, LineasDeLosMensajesSinCuerposNiCodigos) {
    // nullopt means the message leaves no line. SECRETO sits in fields that must not reach the
    // log, and comparing whole strings catches any leak.
    const std::vector<std::pair<json, std::optional<std::string>>> casos = {
        {{{"t", "error"}, {"clave", "red"}, {"detalle", "estado 404"}}, "error red estado 404"},
        {{{"t", "jugar"}, {"r", "sinred"}, {"d", {{"permiso", "SECRETO"}}}}, "jugar sinred"},
        {{{"t", "google"}, {"ok", true}, {"codigo", "SECRETO"}, {"verificador", "SECRETO"}}, "google ok"},
        {{{"t", "google"}, {"ok", false}, {"motivo", "tiempo"}}, "google tiempo"},
        {{{"t", "api"}, {"id", 3}, {"estado", 401}, {"d", {{"token", "SECRETO"}}}}, std::nullopt},
        {{{"t", "progreso"}, {"modo", "desc"}}, std::nullopt},
        {{{"t", "estado"}}, std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const auto& [mensaje, linea] : casos) {
        SCOPED_TRACE(mensaje.dump());
        EXPECT_EQ(lineaDeDiario(mensaje), linea);
    }
}
