/*
 * Builds game folders by hand, a few files each, and checks what Instalador concludes from those
 * files: the installed version, an interrupted install, the need to update, the engine version,
 * which executable to keep and which extra files to delete. Most tests walk a table of cases and
 * make a new Carpeta for each one, so nothing a case writes reaches the next. A test first writes
 * the executable, marker, Info.plist or engine data it needs, then calls the installer and
 * compares the answer or the files left on disk.
 */
#include <plist/plist.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/sitio.hpp"
#include "installer/instalador.hpp"

using namespace brimharrow;
using brimharrow::prueba::CarpetaTemporal;
using brimharrow::prueba::escribir;
using brimharrow::prueba::leer;
using brimharrow::prueba::sinRed;
namespace fs = std::filesystem;

namespace {

// The value goes in as raw XML and not as text, so a caller passes the whole element:
// "<string>1.4.2</string>" for a normal version, "<integer>3</integer>" for a key of the wrong
// type.
std::string plistXml(const std::string& valor) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Brimharrow</string>
  <key>CFBundleShortVersionString</key>)" +
           valor + "\n</dict></plist>\n";
}

// The dictionary takes ownership of the string node, so freeing the dictionary frees both; the
// output buffer is separate and has its own free call. A binary plist holds zero bytes, so the
// string is built from the length and not up to the first zero.
std::string plistBinario(const std::string& version) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    char* bin = nullptr;
    uint32_t largo = 0;
    plist_to_bin(d, &bin, &largo);
    std::string r(bin, largo);
    plist_to_bin_free(bin);
    plist_free(d);
    return r;
}

// The mask drops the file type bits, leaving permissions that compare directly with 0755. If stat
// fails the expectation reports it and the zeroed struct gives 0.
unsigned modo(const fs::path& p) {
    struct stat s {};
    EXPECT_EQ(::stat(p.c_str(), &s), 0);
    return s.st_mode & 07777;
}

// The order of the fields matters: inst is built from tmp's path, so tmp must be declared first,
// and it is destroyed last, after the installer that uses the folder.
struct Carpeta {
    CarpetaTemporal tmp;
    std::shared_ptr<Instalador> inst = Instalador::crear(tmp.ruta(), sinRed(), Juego::brimharrow());

    fs::path en(const std::string& ruta) const { return inst->app() / ruta; }
    // Permissions are set after the write, so they are exactly those asked for, whatever the umask
    // or an earlier file left there.
    void ejecutable(const std::string& bytes = "exe", unsigned permisos = 0755) {
        escribir(inst->ejecutable(), bytes);
        fs::permissions(inst->ejecutable(), static_cast<fs::perms>(permisos));
    }
    void marca(const std::string& version) {
        escribir(inst->estado("instalado.json"), codificar(Marca{version, "2025-03-01T10:20:30Z"}));
    }
    void infoPlist(const std::string& contenido) { escribir(en("Contents/Info.plist"), contenido); }
    void datosUnity(const std::string& bytes) {
        escribir(en("Contents/Resources/Data/globalgamemanagers"), bytes);
    }
};

// The marker says 1.4.1 in every case and a readable bundle says 1.4.2, so the answer shows which
// source was used. Whatever keeps the bundle's version from being read as text, be it a missing
// file, a broken one, a wrong type or a root that is no dictionary, falls back to the marker.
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
        EXPECT_EQ(d.inst->versionInstalada(), c.esperada);
    }
}

// Each case starts from a folder that answers 1.4.2 and spoils one thing. The Info.plist stays
// good throughout, so a readable bundle version alone is not enough: the executable and the marker
// are both required.
TEST(VersionInstalada, ExigeEjecutableUtilizableYMarcaLegible) {
    struct Caso {
        const char* nombre;
        std::function<void(Carpeta&)> estropear;
    } casos[] = {
        {"sin permiso de ejecución", [](Carpeta& d) { d.ejecutable("exe", 0644); }},
        {"sin ejecutable", [](Carpeta& d) { fs::remove(d.inst->ejecutable()); }},
        {"ejecutable es carpeta",
         [](Carpeta& d) {
             // A folder usually carries execute bits, so a check of permissions alone would accept
             // it; the path must be a regular file.
             fs::remove(d.inst->ejecutable());
             fs::create_directories(d.inst->ejecutable());
         }},
        {"sin marca", [](Carpeta& d) { fs::remove(d.inst->estado("instalado.json")); }},
        {"marca ilegible",
         [](Carpeta& d) { escribir(d.inst->estado("instalado.json"), R"({"version":"1"})"); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        d.ejecutable();
        d.marca("1.4.1");
        d.infoPlist(plistXml("<string>1.4.2</string>"));
        ASSERT_EQ(d.inst->versionInstalada(), "1.4.2");
        c.estropear(d);
        EXPECT_EQ(d.inst->versionInstalada(), std::nullopt);
        // A version that differs from an absent one does not count as an update: 9.9 matches
        // nothing here and the answer is still false.
        EXPECT_FALSE(d.inst->necesitaActualizar("9.9")) << "nada instalado, nada que actualizar";
    }
}

// An empty folder is not an interrupted install. With the executable and instalando.json but no
// instalado.json, the game is present, yet no version is reported and the install counts as
// interrupted.
TEST(Deteccion, InstalacionInterrumpida) {
    Carpeta d;
    EXPECT_FALSE(d.inst->juegoPresente());
    EXPECT_FALSE(d.inst->instalacionInterrumpida());

    d.ejecutable();
    escribir(d.inst->estado("instalando.json"), "{}");
    EXPECT_TRUE(d.inst->juegoPresente());
    EXPECT_EQ(d.inst->versionInstalada(), std::nullopt);
    EXPECT_TRUE(d.inst->instalacionInterrumpida());
}

// Either name is enough to be up to date. With bundle 1.4.2 and marker 1.4.1, asking for 1.4.1 or
// 1.4.2 needs nothing and 1.4.3 needs an update; comparing only with versionInstalada, which
// prefers the bundle, would get the first of these wrong.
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
        EXPECT_EQ(d.inst->necesitaActualizar(c.version), c.necesita);
    }
}

// The limit applies to where a version starts, not where it ends. The 11 characters of v placed at
// offset 4085 end on the last byte of the range; a 15-character version at offset 4095 has 14
// bytes beyond it and is still read whole; at offset 4096 nothing is found. No boundary is needed
// on the left: "12021.3.5p2" gives "2021.3.5p2" from offset 1.
TEST(VersionUnity, PrimeraVersionQueEmpiezaEnLosPrimeros4096Bytes) {
    const std::string v = "2022.3.21f1";
    auto relleno = [](std::size_t n) { return std::string(n, 'x'); };
    struct Caso {
        const char* nombre;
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
        EXPECT_EQ(d.inst->versionUnity(), c.esperada);
    }
    // A missing data file gives the same answer as an empty one, with no exception.
    Carpeta sinDatos;
    EXPECT_EQ(sinDatos.inst->versionUnity(), std::nullopt);
}

// The embedded program is written only when its engine version equals the one in the game data,
// and then only if the local file is absent or empty, or a repair finds different bytes. Otherwise
// a local file with content is kept, and without one the call fails with "programa".
TEST(InstalarPrograma, TablaDeDecision) {
    const ProgramaEmbebido embebido{"EMBEBIDO", "2022.3.21f1"};
    enum class Fin { local, embebido, programa }; // local: the file already there is left untouched
    struct Caso {
        const char* nombre;
        bool reparar;
        std::optional<std::string> local;
        std::optional<std::string> unity; // engine version in the game data
        bool conEmbebido;
        Fin fin;
    } casos[] = {
        {"normal conserva el local", false, "LOCAL", "2022.3.21f1", true, Fin::local},
        {"reparar reemplaza uno distinto", true, "LOCAL", "2022.3.21f1", true, Fin::embebido},
        {"reparar con el mismo", true, "EMBEBIDO", "2022.3.21f1", true, Fin::local},
        {"sin local se pone", false, std::nullopt, "2022.3.21f1", true, Fin::embebido},
        {"local vacío se pone", false, "", "2022.3.21f1", true, Fin::embebido},
        {"otra versión conserva", true, "LOCAL", "2021.3.1f1", true, Fin::local},
        {"otra versión sin local", false, std::nullopt, "2021.3.1f1", true, Fin::programa},
        {"sin datos del motor sin local", true, std::nullopt, std::nullopt, true, Fin::programa},
        {"sin embebido conserva", true, "LOCAL", "2022.3.21f1", false, Fin::local},
        {"sin embebido sin local", false, std::nullopt, "2022.3.21f1", false, Fin::programa},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Carpeta d;
        // This tests whether there is a value, not whether it has text: "" creates a file of zero
        // bytes, while nullopt creates none. Mode 0644 lets the final check show that the execute
        // permission is put back even on a file that is kept.
        if (c.local) d.ejecutable(*c.local, 0644);
        // An old time no write during the test could produce: if it survives, the local file was
        // not rewritten, even with equal bytes. Changing permissions does not alter it.
        const auto antigua = fs::file_time_type(std::chrono::seconds(1'000'000));
        if (c.local) fs::last_write_time(d.inst->ejecutable(), antigua);
        // The zero bytes are added as strings of length one, because a "\0" literal would end at
        // once and add nothing.
        if (c.unity) d.datosUnity("UnityFS" + std::string(1, '\0') + *c.unity + std::string(1, '\0'));
        const auto emb = c.conEmbebido ? std::optional(embebido) : std::nullopt;
        if (c.fin == Fin::programa) {
            try {
                d.inst->instalarPrograma(c.reparar, emb);
                ADD_FAILURE() << "se esperaba Fallo programa";
            } catch (const Fallo& f) {
                EXPECT_EQ(f.clave(), "programa");
            }
            // The cases that fail have no local file, so the expected content is empty: the failed
            // call must not leave a program behind.
            EXPECT_EQ(leer(d.inst->ejecutable()), c.local.value_or(""));
            continue;
        }
        d.inst->instalarPrograma(c.reparar, emb);
        EXPECT_EQ(leer(d.inst->ejecutable()), c.fin == Fin::local ? *c.local : embebido.bytes);
        if (c.fin == Fin::local) {
            EXPECT_EQ(fs::last_write_time(d.inst->ejecutable()), antigua);
        }
        EXPECT_EQ(modo(d.inst->ejecutable()), 0755u);
    }
}

TEST(InstalarPrograma, CarpetaImposibleEsFalloDeDisco) {
    Carpeta d;
    d.datosUnity("2022.3.21f1");
    // A plain file occupies the place of the executable's folder. The engine versions match, so
    // the decision is to write the program and the failure comes from the disk, with key "disco"
    // and not "programa".
    escribir(d.en("Contents/MacOS"), "un archivo donde debería haber una carpeta");
    try {
        d.inst->instalarPrograma(false, ProgramaEmbebido{"EMBEBIDO", "2022.3.21f1"});
        ADD_FAILURE() << "se esperaba Fallo disco";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "disco");
        EXPECT_FALSE(f.detalle().empty());
    }
}

TEST(ProgramaEmbebido, SeLeeDeLosRecursosConLaVersionRecortada) {
    const fs::path programa = fs::path(BRIMHARROW_BIN_DIR) / "resources" / "programa";
    if (!fs::exists(programa / "Brimharrow") || !fs::exists(programa / "unity.txt"))
        GTEST_SKIP() << "el ejecutable de muestra no está compilado";
    const auto& p = Instalador::programaEmbebido();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->bytes, leer(programa / "Brimharrow"));
    std::string texto = leer(programa / "unity.txt");
    // Without trailing whitespace in the file, the comparison below would pass even if nothing
    // were trimmed.
    ASSERT_NE(texto, p->versionUnity) << "unity.txt lleva un salto de línea que se recorta";
    // The cast is needed because isspace is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    while (!texto.empty() && std::isspace(static_cast<unsigned char>(texto.back())))
        texto.pop_back();
    EXPECT_EQ(p->versionUnity, texto);
    // Equal addresses show that repeated calls give the same object, not a fresh read.
    EXPECT_EQ(&Instalador::programaEmbebido(), &p);
}

// The manifest lists only lib.dylib, yet the executable and Contents/Resources/Other/x must stay
// too: being unlisted is not enough to be deleted. The unlisted bundle inside PlugIns does go.
TEST(BorrarSobrantes, BorraLosExtrasSinSalirDeLaCarpetaPorEnlaces) {
    Carpeta d;
    escribir(d.en("Contents/PlugIns/lib.dylib"), "p");
    escribir(d.en("Contents/PlugIns/Viejo.bundle/Contents/Info.plist"), "v");
    escribir(d.en("Contents/Resources/Other/x"), "x");
    escribir(d.inst->ejecutable(), "exe");
    escribir(d.tmp / "fuera" / "importante", "no tocar");
    // The link sits in the same folder as the extras that are deleted, so a walk that followed it
    // would reach "importante" outside the game and delete it as unlisted.
    fs::create_directory_symlink(d.tmp / "fuera", d.en("Contents/PlugIns/enlace"));
    const Manifiesto m{"1", {{"Contents/PlugIns/lib.dylib", std::string(64, '0'), 1}}, std::nullopt};

    d.inst->borrarSobrantes(m);
    EXPECT_FALSE(fs::exists(d.en("Contents/PlugIns/Viejo.bundle/Contents/Info.plist")));
    EXPECT_TRUE(fs::exists(d.en("Contents/PlugIns/lib.dylib")));
    EXPECT_TRUE(fs::exists(d.en("Contents/Resources/Other/x")));
    EXPECT_TRUE(fs::exists(d.inst->ejecutable()));
    EXPECT_EQ(leer(d.tmp / "fuera" / "importante"), "no tocar");
}

} // namespace
