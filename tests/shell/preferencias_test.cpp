#include "shell/preferencias.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;

TEST(Preferencias, GuardaSinPerderLasClavesAjenas) {
    CarpetaTemporal dir;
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

TEST(Preferencias, ArchivosIlegiblesSeLeenVaciosYSeQuedanHastaQueSeGuarda) {
    CarpetaTemporal dir;
    Preferencias p(dir / "p.json");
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

    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    EXPECT_FALSE(Preferencias(dir / "fifo.json").leer("idioma"));

    escribir(dir / "real.json", R"({"idioma":"en"})");
    fs::create_symlink(dir / "real.json", dir / "enlace.json");
    EXPECT_FALSE(Preferencias(dir / "enlace.json").leer("idioma"));
}

TEST(IdiomaDe, PrimerIdiomaPreferido) {
    EXPECT_EQ(idiomaDe({}), "es");
    EXPECT_EQ(idiomaDe({"es_419", "en"}), "es");
    EXPECT_EQ(idiomaDe({"pt_BR", "es"}), "en");
    EXPECT_EQ(idiomaDe({"en_GB"}), "en");
}

} // namespace
} // namespace brimharrow::prueba
