/*
 * Runs the preference store against real files in a temporary folder, then checks the choice of
 * language from a preferred list. The usual path plants a file with escribir, asks for a key with
 * leer, stores one with poner and reads the raw file again to see what survived. Several tests
 * keep one Preferencias object in use while the file changes under it, so an answer remembered
 * from an earlier read would fail them.
 */
#include "shell/preferencias.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

TEST(Preferencias, GuardaSinPerderLasClavesAjenas) {
    CarpetaTemporal dir;
    // Nothing in the test creates the parent folder, whose name has a space in it, so the first
    // poner has to.
    Preferencias p(dir / "Brimharrow Lanzador" / "preferencias.json");
    EXPECT_FALSE(p.leer("idioma"));
    ASSERT_TRUE(p.poner("idioma", "en"));
    escribir(p.archivo(), R"({"idioma":"en","otra":{"x":1},"carpeta":5})");
    EXPECT_FALSE(p.leer("carpeta")) << "a value that is not text is absent";
    ASSERT_TRUE(p.poner("pantalla", "ventana"));
    EXPECT_EQ(p.leer("idioma"), "en");
    EXPECT_EQ(p.leer("pantalla"), "ventana");
    EXPECT_NE(leer(p.archivo()).find(R"("otra")"), std::string::npos);
    for (const auto& e : fs::directory_iterator(p.archivo().parent_path()))
        EXPECT_EQ(e.path().filename(), "preferencias.json") << "no temporary file is left";
}

// Another tool's values, nested deep or wide: what is written stays about as large as what was read
// (indentation that grows with depth once made 1.3 GB of a 64 KB file), values nested past a few
// levels are cut there, and shallow ones are kept as they were.
TEST(Preferencias, LoQueSeEscribeNoCreceConLoAnidado) {
    const auto repetir = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    const std::string llano = R"("llano":{"a":[1,{"b":2}]})";
    const struct {
        const char* que;
        std::string texto;
    } casos[] = {
        {"deep",
         "{\"idioma\":\"en\"," + llano + ",\"hondo\":" + repetir("[", 30000) + repetir("]", 30000) + "}"},
        {"wide at the deepest kept level",
         "{\"idioma\":\"en\"," + llano + ",\"ancho\":[[[[[[[[" + repetir("1,", 15000) + "1]]]]]]]]}"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        CarpetaTemporal dir;
        Preferencias p(dir / "p.json");
        // Size must not be what decides these cases: the deep text is 60 000 brackets plus a
        // little, the wide one about 30 000 characters.
        ASSERT_LT(c.texto.size(), 64u * 1024);
        escribir(p.archivo(), c.texto);
        ASSERT_TRUE(p.poner("pantalla", "ventana"));
        const std::string escrito = leer(p.archivo());
        // The 100 spare bytes leave room for the added pantalla entry and its spacing.
        EXPECT_LE(escrito.size(), c.texto.size() + 100);
        // The first 8 characters of llano are the quoted name and its colon. The writer puts a
        // space after that colon and leaves the nested value compact.
        EXPECT_NE(escrito.find(llano.substr(0, 8) + " " + llano.substr(8)), std::string::npos)
            << escrito.substr(0, 200);
        EXPECT_EQ(p.leer("idioma"), "en");
        EXPECT_EQ(p.leer("pantalla"), "ventana");
    }
}

TEST(Preferencias, ArchivosIlegiblesSeLeenVaciosYSeQuedanHastaQueSeGuarda) {
    CarpetaTemporal dir;
    Preferencias p(dir / "p.json");
    // The second text needs its explicit length because it starts with a NUL. In the last, a raw
    // string, \xff stays as four characters, which is no valid JSON escape.
    const std::string basura[] = {"no es json", std::string("\0\1\2\xff", 4),       "[1,2]",
                                  "\"texto\"",  std::string(70 * 1024, ' ') + "{}", R"({"idioma":"\xff"})"};
    for (const auto& b : basura) {
        escribir(p.archivo(), b);
        EXPECT_FALSE(p.leer("idioma"));
        EXPECT_EQ(leer(p.archivo()), b) << "left in place";
        ASSERT_TRUE(p.poner("idioma", "es"));
        EXPECT_EQ(p.leer("idioma"), "es");
    }
}

TEST(Preferencias, NiCarpetaNiFifoNiEnlaceColganNiRompen) {
    CarpetaTemporal dir;
    fs::create_directories(dir / "carpeta.json");
    Preferencias enCarpeta(dir / "carpeta.json");
    EXPECT_FALSE(enCarpeta.leer("idioma"));
    EXPECT_FALSE(enCarpeta.poner("idioma", "es"));
    EXPECT_TRUE(fs::is_directory(dir / "carpeta.json"));

    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    EXPECT_FALSE(Preferencias(dir / "fifo.json").leer("idioma"));

    // The target holds a valid idioma, so an empty answer through the link means the link itself
    // was refused.
    escribir(dir / "real.json", R"({"idioma":"en"})");
    fs::create_symlink(dir / "real.json", dir / "enlace.json");
    EXPECT_FALSE(Preferencias(dir / "enlace.json").leer("idioma"));
}

TEST(IdiomaDe, PrimerIdiomaPreferido) {
    EXPECT_EQ(idiomaDe({}), "es");
    EXPECT_EQ(idiomaDe({"es_419", "en"}), "es");
    // The first entry decides alone: pt_BR gives en even though es comes second.
    EXPECT_EQ(idiomaDe({"pt_BR", "es"}), "en");
    EXPECT_EQ(idiomaDe({"en_GB"}), "en");
}

} // namespace
} // namespace brimharrow::prueba
