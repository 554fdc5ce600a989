// Whole runs against releases signed by the tests' root: what an attacker on the release host (or a
// mirror) gets, and what reaches the game folder then (nothing).

#include <gtest/gtest.h>

#include "apoyo/sitio.hpp"
#include "fallos/fallo.hpp"
#include "installer/catalogo.hpp"
#include "installer/instalador.hpp"
#include "platform/archivos.hpp"
#include "publicar/firmado.hpp"
#include "publicar/publicar.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
namespace fs = std::filesystem;

namespace {

Archivos juego(const std::string& version) {
    return {{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
            {"Contents/Info.plist", infoPlist(version)},
            {"Contents/Resources/Data/nivel-" + version, bytes("nivel" + version, 50'000)}};
}

struct ReleaseFirmada : ::testing::Test {
    Sitio sitio;
    CarpetaTemporal carpeta;
    const Juego j = Juego::brimharrow();

    std::shared_ptr<Instalador> instalador(Servidor s) { return Instalador::crear(carpeta.ruta(), s, j); }
    std::shared_ptr<Instalador> instalador() { return instalador(sitio.servidor()); }
    std::string version() const { return leer(sitio.raiz() / "descargas/version.json"); }

    // The run's failure, rendered; "" when it went through.
    std::string fallo(Instalador& inst) {
        try {
            inst.instalar("es");
            return "";
        } catch (const Fallo& f) {
            return f.depuracion();
        }
    }
    // The game of 1.0 installed; then 2.0 published, whose level file only it has.
    Manifiesto instaladoElUnoPublicadoElDos() {
        sitio.publicar("1.0", juego("1.0"));
        instalador()->instalar("es");
        return sitio.publicar("2.0", juego("2.0"));
    }
    // What of 2.0 reached the folder or was asked for: nothing, for a refused release.
    void nadaDelDos(const Manifiesto& dos) {
        auto inst = instalador();
        EXPECT_EQ(inst->versionInstalada(), "1.0") << "the installed game is whole and still plays";
        EXPECT_FALSE(fs::exists(inst->app() / "Contents/Resources/Data/nivel-2.0"));
        for (const auto& a : dos.archivos)
            if (a.ruta == "Contents/Resources/Data/nivel-2.0")
                EXPECT_EQ(sitio.http().peticiones(Sitio::rutaArchivo(a.sha256)), 0);
    }
};

TEST_F(ReleaseFirmada, UnaVersionFirmadaSeInstalaYLaCarpetaRecuerdaSuNumero) {
    instaladoElUnoPublicadoElDos();
    auto inst = instalador();
    EXPECT_EQ(fallo(*inst), "");
    EXPECT_EQ(inst->versionInstalada(), "2.0");
    const auto aceptado = decodificar<Aceptado>(leer(carpeta / "confianza.json"));
    ASSERT_TRUE(aceptado);
    EXPECT_EQ(aceptado->numero, 2);
}

TEST_F(ReleaseFirmada, UnDocumentoCambiadoEnElServidorNoLlegaAlJuego) {
    const Manifiesto dos = instaladoElUnoPublicadoElDos();
    std::string texto = version();
    texto.replace(texto.find("\"2.0\""), 5, "\"2.1\"");
    escribir(sitio.raiz() / "descargas/version.json", texto);
    const std::string f = fallo(*instalador());
    EXPECT_EQ(f.rfind("firma(", 0), 0u) << f;
    nadaDelDos(dos);
}

TEST_F(ReleaseFirmada, UnManifiestoDeOtraVersionNoSeMezcla) {
    const Manifiesto dos = instaladoElUnoPublicadoElDos();
    // The signed document of 2.0 names its manifest; the host serves 1.0's under that name.
    escribir(sitio.raiz() / "descargas/manifiestos/2.0.json",
             leer(sitio.raiz() / "descargas/manifiestos/1.0.json"));
    EXPECT_EQ(fallo(*instalador()), R"(firma("manifiesto distinto del que nombra version.json"))");
    nadaDelDos(dos);
}

TEST_F(ReleaseFirmada, UnaVersionAnteriorALaAceptadaSeRechaza) {
    sitio.publicar("1.0", juego("1.0"));
    const std::string uno = version(); // its signature stays on the server, beside the later ones
    sitio.publicar("2.0", juego("2.0"));
    instalador()->instalar("es");
    escribir(sitio.raiz() / "descargas/version.json", uno);
    EXPECT_EQ(fallo(*instalador()), R"x(firma("versión anterior a la aceptada (1 < 2)"))x");
    EXPECT_EQ(instalador()->versionInstalada(), "2.0");
}

TEST_F(ReleaseFirmada, UnaVersionCaducadaNoSeInstalaYElJuegoSigueAhi) {
    const Manifiesto dos = instaladoElUnoPublicadoElDos();
    publicar::refirmar(sitio.raiz(), {BRIMHARROW_CLAVE_RAIZ_PRUEBAS}, "2027-01-01T00:00:00Z", std::nullopt);
    auto inst = instalador();
    try {
        inst->instalar("es");
        ADD_FAILURE() << "an expired release went in";
    } catch (const Fallo& f) {
        EXPECT_EQ(f.clave(), "firma");
        EXPECT_TRUE(f.caducada());
        EXPECT_EQ(f.detalle(), "la firma del servidor de versiones caducó el 2027-01-01T00:00:00Z");
    }
    nadaDelDos(dos);
}

TEST_F(ReleaseFirmada, SinFirmaNoSeInstalaConUnaRaizYSiSinNinguna) {
    // Published unsigned, as before signatures.
    CarpetaTemporal origen;
    for (const auto& [ruta, contenido] : juego("1.0"))
        escribir(origen / "Brimharrow.app" / ruta, contenido);
    publicar::Publicacion p;
    p.juego = origen / "Brimharrow.app";
    p.salida = sitio.raiz();
    p.version = "1.0";
    p.publicado = "2027-01-01T00:00:00Z";
    publicar::publicar(p);
    EXPECT_EQ(fallo(*instalador()).rfind("firma(\"falta descargas/firmas/", 0), 0u);
    EXPECT_FALSE(fs::exists(carpeta / "Juego"));

    Servidor sinRaices = sitio.servidor();
    sinRaices.confianza = {};
    EXPECT_EQ(fallo(*instalador(sinRaices)), "") << "a build that trusts no root reads it as always";
}

TEST_F(ReleaseFirmada, ConElServidorCaidoLosDocumentosFirmadosVienenDeUnEspejo) {
    sitio.publicar("1.0", juego("1.0"));
    // A copy of the tree over plain http; the release server answers only for the contents.
    ServidorPrueba espejo(sitio.raiz());
    espejo.iniciar();
    sitio.http().forzarEstado("/descargas/version.json", 503);
    Servidor conEspejo = sitio.servidor();
    conEspejo.espejos = {espejo.url()};
    auto inst = instalador(conEspejo);
    EXPECT_EQ(fallo(*inst), "");
    EXPECT_EQ(inst->versionInstalada(), "1.0");
    EXPECT_EQ(espejo.peticiones("/descargas/version.json"), 1);

    // A mirror's document that is not signed is nobody's word: the server's absence is what is told.
    sitio.publicar("2.0", juego("2.0"));
    escribir(sitio.raiz() / "descargas/version.json", R"({"plataformas":{"StandaloneOSX":{"version":"2.0",)"
                                                      R"("manifiesto":"/descargas/manifiestos/2.0.json"}}})");
    const std::string f = fallo(*inst);
    EXPECT_EQ(f.rfind("red(\"version.json: 503\")", 0), 0u) << f;
    EXPECT_EQ(inst->versionInstalada(), "1.0");

    // Without signatures no mirror is asked for documents.
    sitio.http().restablecer();
    Servidor sinRaices = conEspejo;
    sinRaices.confianza = {};
    sitio.http().forzarEstado("/descargas/version.json", 503);
    const int antes = espejo.peticiones("/descargas/version.json");
    EXPECT_NE(fallo(*instalador(sinRaices)), "");
    EXPECT_EQ(espejo.peticiones("/descargas/version.json"), antes);
}

} // namespace
