/*
 * Exercises the session file on a real temporary folder: what is written, with which permissions,
 * and which files are refused on reading. The unqualified leer and escribir handle raw text, so a
 * test can plant a broken file or inspect the bytes without going through ArchivoSesion, whose own
 * calls are always qualified.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/archivo_sesion.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "servidor_cuentas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kOrigen = "https://127.0.0.1:8443";

TEST(ArchivoSesion, EscribeUnMiembroPrivadoYLoLee) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp / "a" / "b" / "sesion.json"; // missing folders are made
    ArchivoSesion::escribir(archivo, kOrigen, {{"sesion", "s1"}, {"csrf", "c1"}});
    EXPECT_EQ(permisos(archivo), 0600u);
    EXPECT_EQ(json::parse(leer(archivo)), (json{{kOrigen, {{"sesion", "s1"}, {"csrf", "c1"}}}}));
    EXPECT_EQ(ArchivoSesion::leer(archivo, kOrigen),
              (ArchivoSesion::Valores{{"sesion", "s1"}, {"csrf", "c1"}}));
    // The origin includes the port, so 8444 does not see the session of 8443.
    EXPECT_FALSE(ArchivoSesion::leer(archivo, "https://127.0.0.1:8444"));
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(archivo.parent_path()), fs::directory_iterator()), 1);
}

TEST(ArchivoSesion, ReemplazaUnArchivoMasAbiertoYDeOtroOrigen) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp / "sesion.json";
    // Writing replaces the whole document: the member of the other origin is gone afterwards, and
    // mode 0644 is tightened to 0600.
    escribir(archivo, R"({"https://otro:1":{"sesion":"x"}})");
    fs::permissions(archivo, static_cast<fs::perms>(0644));
    ArchivoSesion::escribir(archivo, kOrigen, {{"sesion", "s2"}});
    EXPECT_EQ(permisos(archivo), 0600u);
    EXPECT_EQ(json::parse(leer(archivo)), (json{{kOrigen, {{"sesion", "s2"}}}}));
}

TEST(ArchivoSesion, FormasQueNoSeCargan) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp / "sesion.json";
    const std::string casos[] = {
        "",
        "{",
        "[1]",
        R"({"https://127.0.0.1:8443":"sesion"})",
        R"({"https://127.0.0.1:8443":{"sesion":5}})",
        R"({"https://127.0.0.1:8443":{"sesion":"s"},"https://otro":{"sesion":null}})",
        R"({"https://127.0.0.1:8443":{"sesion":"s"},"https://otro":[]})",
        R"({"https://127.0.0.1:8444":{"sesion":"s"}})",
    };
    for (const auto& texto : casos) {
        escribir(archivo, texto);
        // Owner-only permissions make sure the content is the reason for the refusal, not the
        // mode.
        fs::permissions(archivo, static_cast<fs::perms>(0600));
        EXPECT_FALSE(ArchivoSesion::leer(archivo, kOrigen)) << texto;
    }
    EXPECT_FALSE(ArchivoSesion::leer(tmp / "no-existe.json", kOrigen));
    EXPECT_FALSE(ArchivoSesion::leer(tmp.ruta(), kOrigen)); // a folder

    // Neither a FIFO (which would block the first account call forever), nor a link, nor a file
    // far larger than a session.
    ASSERT_EQ(::mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
    EXPECT_FALSE(ArchivoSesion::leer(tmp / "fifo.json", kOrigen));
    ArchivoSesion::escribir(tmp / "real.json", kOrigen, {{"sesion", "s"}});
    // Proves the target itself loads, so the refusal below can only come from the link.
    ASSERT_TRUE(ArchivoSesion::leer(tmp / "real.json", kOrigen));
    fs::create_symlink(tmp / "real.json", tmp / "enlace.json");
    EXPECT_FALSE(ArchivoSesion::leer(tmp / "enlace.json", kOrigen));
    // Well-formed JSON with a value of 100,000 characters, so size is what rules it out.
    escribir(archivo, R"({"https://127.0.0.1:8443":{"sesion":")" + std::string(100'000, 's') + R"("}})");
    fs::permissions(archivo, static_cast<fs::perms>(0600));
    EXPECT_FALSE(ArchivoSesion::leer(archivo, kOrigen));
}

TEST(ArchivoSesion, UnArchivoQueOtrosPuedenLeerOEscribirSeBorraSinLeerlo) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp / "sesion.json";
    // Each mode gives group or others a read or write bit: 0640 lets the group read, 0602 lets
    // others write. One such bit is enough to lose the file, even though its content is valid.
    for (unsigned modo : {0644u, 0640u, 0604u, 0620u, 0602u}) {
        escribir(archivo, R"({"https://127.0.0.1:8443":{"sesion":"s"}})");
        fs::permissions(archivo, static_cast<fs::perms>(modo));
        EXPECT_FALSE(ArchivoSesion::leer(archivo, kOrigen)) << std::oct << modo;
        EXPECT_FALSE(fs::exists(archivo)) << std::oct << modo;
    }
    escribir(archivo, R"({"https://127.0.0.1:8443":{"sesion":"s"}})");
    // Owner write permission is not required: 0400 exposes nothing to others, so the file loads.
    fs::permissions(archivo, static_cast<fs::perms>(0400));
    EXPECT_TRUE(ArchivoSesion::leer(archivo, kOrigen));
}

TEST(ArchivoSesion, TextoQueNoEsUtf8NoSeEscribe) {
    CarpetaTemporal tmp;
    const fs::path archivo = tmp / "sesion.json";
    ArchivoSesion::escribir(archivo, kOrigen, {{"sesion", "s"}});
    // The byte 0xff never occurs in UTF-8. The call must return without throwing and leave the
    // earlier session "s" on disk.
    ArchivoSesion::escribir(archivo, kOrigen, {{"sesion", "\xff"}});
    EXPECT_EQ(json::parse(leer(archivo)), (json{{kOrigen, {{"sesion", "s"}}}}));
    ArchivoSesion::borrar(archivo);
    EXPECT_FALSE(fs::exists(archivo));
    ArchivoSesion::borrar(archivo); // already gone: nothing happens
}

} // namespace
