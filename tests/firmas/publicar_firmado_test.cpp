// The publisher's signed trees, checked as the launcher checks them.

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/claves.hpp"
#include "apoyo/sitio.hpp"
#include "fallos/fallo.hpp"
#include "firmas/confianza.hpp"
#include "publicar/firmado.hpp"
#include "publicar/publicar.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow {
namespace {

using prueba::escribir;
using prueba::leer;

struct Claves {
    fs::path dir;
    fs::path privada(const std::string& nombre) const { return dir / (nombre + ".pem"); }
    fs::path publica(const std::string& nombre) const { return dir / (nombre + ".pub"); }
    void nueva(const std::string& nombre) const {
        const std::string pem = prueba::pemPrivadaNueva();
        escribir(privada(nombre), pem);
        escribir(publica(nombre), prueba::pemPublicaDe(pem));
    }
    firmas::ClavePublica clave(const std::string& nombre) const {
        return *firmas::ClavePublica::dePem(leer(publica(nombre)));
    }
};

class PublicarFirmado : public ::testing::Test {
  protected:
    void SetUp() override {
        escribir(app / "Contents/MacOS/Brimharrow", "abc");
        escribir(app / "Contents/Resources/grande.bin", prueba::bytes("grande", 5'000'000));
        for (const char* k : {"raiz", "enLinea", "otra"})
            claves.nueva(k);
    }
    publicar::Resumen publicar(const std::string& version, std::vector<fs::path> firmar,
                               std::optional<std::string> caduca = std::nullopt) {
        publicar::Publicacion p;
        p.juego = app;
        p.salida = salida.ruta();
        p.version = version;
        p.publicado = "2027-01-01T00:00:00Z";
        p.claves = std::move(firmar);
        p.caduca = std::move(caduca);
        p.espejos = {"http://cache.lan:8080"};
        return publicar::publicar(p);
    }
    std::string version() const { return leer(salida / "descargas/version.json"); }
    // The version document's signatures, where the launcher looks for them.
    std::string firmasDe(const std::string& documento) const {
        return leer(salida / "descargas/firmas" / huellaDeTexto(documento));
    }

    prueba::CarpetaTemporal juego, salida, dirClaves;
    fs::path app = juego / "Brimharrow.app";
    Claves claves{dirClaves.ruta()};
    const firmas::Instante ahora = *instanteIso8601("2027-01-04T00:00:00Z");
};

TEST_F(PublicarFirmado, ElDocumentoDeVersionAtaElManifiestoYLosIndices) {
    const auto r = publicar("1.0", {claves.privada("raiz")}, "2027-03-01T00:00:00Z");
    EXPECT_EQ(r.numero, 1);
    const std::string doc = version();
    const firmas::Confianza confianza({claves.clave("raiz")});
    EXPECT_EQ(confianza.comprobar(doc, firmasDe(doc), nullptr, ahora), claves.clave("raiz"));

    const auto sitio = decodificar<VersionSitio>(doc);
    ASSERT_TRUE(sitio);
    EXPECT_EQ(sitio->numero, 1);
    EXPECT_EQ(sitio->caduca, "2027-03-01T00:00:00Z");
    EXPECT_EQ(sitio->espejos, std::vector<std::string>{"http://cache.lan:8080"});
    const Plataforma& p = sitio->plataformas.at("StandaloneOSX");
    const std::string manifiesto = leer(salida / "descargas/manifiestos/1.0.json");
    EXPECT_EQ(p.sha256, huellaDeTexto(manifiesto));
    EXPECT_EQ(p.tamano, static_cast<std::int64_t>(manifiesto.size()));

    // The large content's index is bound by its digest and size; the small one has none.
    const auto m = decodificar<Manifiesto>(manifiesto);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->indices.size(), 1u);
    const auto& [contenido, indice] = *m->indices.begin();
    EXPECT_EQ(contenido, huellaArchivo(app / "Contents/Resources/grande.bin"));
    const fs::path publicado = salida / "descargas/archivos" / (contenido + ".bloques");
    EXPECT_EQ(indice.sha256, huellaArchivo(publicado));
    EXPECT_EQ(indice.tamano, static_cast<std::int64_t>(fs::file_size(publicado)));
}

TEST_F(PublicarFirmado, CadaPublicacionSubeElNumeroYLaNuevaFirmaNoValeParaLaVieja) {
    publicar("1.0", {claves.privada("raiz")});
    const std::string primero = version();
    EXPECT_EQ(publicar("1.1", {claves.privada("raiz")}).numero, 2);
    EXPECT_EQ(
        publicar::refirmar(salida.ruta(), {claves.privada("raiz")}, "2027-05-01T00:00:00Z", std::nullopt), 3);
    const std::string tercero = version();
    const auto sitio = decodificar<VersionSitio>(tercero);
    EXPECT_EQ(sitio->caduca, "2027-05-01T00:00:00Z");
    EXPECT_EQ(sitio->plataformas.at("StandaloneOSX").version, "1.1") << "signed again, nothing else changed";
    EXPECT_EQ(sitio->espejos, std::vector<std::string>{"http://cache.lan:8080"}) << "the mirrors stay";

    const firmas::Confianza confianza({claves.clave("raiz")});
    EXPECT_NO_THROW(confianza.comprobar(primero, firmasDe(primero), nullptr, ahora))
        << "an old document keeps its own signature (a cache may still serve it)";
    EXPECT_THROW(confianza.comprobar(primero, firmasDe(tercero), nullptr, ahora), Fallo);
}

TEST_F(PublicarFirmado, UnaClaveDelegadaFirmaYLaListaGuardaLasQueAunValen) {
    const auto raiz = publicar::leerClavesPrivadas({claves.privada("raiz")});
    const Juego juego = Juego::brimharrow();
    EXPECT_EQ(publicar::delegar(salida.ruta(), juego, raiz[0], claves.clave("otra"), "2099-01-01T00:00:00Z"),
              1);
    EXPECT_EQ(
        publicar::delegar(salida.ruta(), juego, raiz[0], claves.clave("enLinea"), "2099-01-01T00:00:00Z"), 2);
    publicar("1.0", {claves.privada("enLinea")});

    const std::string doc = version();
    const auto sitio = decodificar<VersionSitio>(doc);
    ASSERT_TRUE(sitio && sitio->claves);
    const fs::path lista = salida / "descargas/claves" / *sitio->claves;
    const firmas::Confianza confianza({claves.clave("raiz")});
    const auto d = confianza.delegacion(leer(lista), leer(lista.string() + ".firma"));
    EXPECT_EQ(d.numero, 2);
    ASSERT_EQ(d.claves.size(), 2u) << "the key delegated first is still valid: it stays";
    EXPECT_EQ(confianza.comprobar(doc, firmasDe(doc), &d, ahora), claves.clave("enLinea"));
    EXPECT_THROW(confianza.comprobar(doc, firmasDe(doc), nullptr, ahora), Fallo) << "not a root";

    // Delegating again to the same key replaces its entry.
    publicar::delegar(salida.ruta(), juego, raiz[0], claves.clave("enLinea"), "2098-01-01T00:00:00Z");
    const auto tercera = decodificar<ListaClaves>(leer(salida / "descargas/claves.json"));
    ASSERT_TRUE(tercera);
    EXPECT_EQ(tercera->numero, 3);
    EXPECT_EQ(tercera->claves.size(), 2u);
    EXPECT_EQ(tercera->claves.back().hasta, "2098-01-01T00:00:00Z");
}

TEST_F(PublicarFirmado, UnaClaveQueNoEsEd25519NoEscribeNada) {
    publicar("1.0", {});
    const std::string antes = version();
    escribir(dirClaves / "rsa.pem", "-----BEGIN PRIVATE KEY-----\nMIIBVAIBADANBgkqhkiG9w0BAQEFAASC\n-----END "
                                    "PRIVATE KEY-----\n");
    for (const fs::path& mala :
         {dirClaves / "rsa.pem", claves.publica("raiz"), dirClaves / "no-existe.pem"}) {
        SCOPED_TRACE(mala.string());
        EXPECT_THROW(publicar("2.0", {mala}), publicar::ErrorPublicar);
        EXPECT_EQ(version(), antes);
        EXPECT_FALSE(fs::exists(salida / "descargas/manifiestos/2.0.json"));
    }
    EXPECT_THROW(publicar("2.0", {claves.privada("raiz")}, "2027-02-30T00:00:00Z"), publicar::ErrorPublicar);
    EXPECT_EQ(version(), antes);
}

} // namespace
} // namespace brimharrow
