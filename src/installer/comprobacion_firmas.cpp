#include "installer/comprobacion_firmas.hpp"

#include "fallos/fallo.hpp"
#include "registros/huella.hpp"

namespace brimharrow {

namespace {

// A few signatures; a key list of a few keys.
constexpr std::size_t limiteFirmas = 64u << 10;
constexpr std::size_t limiteLista = 1u << 20;

} // namespace

ComprobacionFirmas::ComprobacionFirmas(firmas::Confianza confianza, Juego juego,
                                       std::optional<Aceptado> aceptado)
    : confianza_(std::move(confianza)), juego_(std::move(juego)), anterior_(std::move(aceptado)) {}

VersionSitio ComprobacionFirmas::comprobar(const std::string& texto, const Traer& traer,
                                           firmas::Instante ahora) {
    auto sitio = decodificar<VersionSitio>(texto);
    if (!confianza_.exigeFirma()) {
        if (!sitio) throw Fallo::red("version.json sin manifiesto");
        return std::move(*sitio);
    }
    const Aceptado antes = anterior_.value_or(Aceptado{});
    const std::string huella = huellaDeTexto(texto);
    // The very document the folder took last (what every check of an unchanged release reads): it was
    // verified then, and only the time its key may sign for has to be looked at again.
    if (antes.documento == huella && sitio) {
        const auto hasta = antes.valeHasta ? instanteIso8601(*antes.valeHasta) : std::nullopt;
        if (!antes.valeHasta || (hasta && ahora < *hasta))
            return aceptar(std::move(*sitio), antes, huella, ahora);
    }
    // The signatures are looked for by the document's own digest: they are the ones of these bytes.
    const std::string firmas = traer(juego_.carpetaFirmas + huella, limiteFirmas);
    // A key list only matters to a document no root signed; it is read only when the document names one.
    std::optional<firmas::Delegacion> delegacion;
    if (sitio && sitio->claves) {
        const std::string ruta = juego_.carpetaClaves + *sitio->claves;
        const std::string lista = traer(ruta, limiteLista);
        if (huellaDeTexto(lista) != *sitio->claves)
            throw Fallo::firma("lista de claves distinta de la nombrada");
        delegacion = confianza_.delegacion(lista, traer(firmas::archivoDeFirmas(ruta), limiteFirmas));
        if (delegacion->numero < antes.claves)
            throw Fallo::firma("lista de claves anterior a la aceptada (" +
                               std::to_string(delegacion->numero) + " < " + std::to_string(antes.claves) +
                               ")");
    }
    const auto firmante = confianza_.firmante(texto, firmas, delegacion ? &*delegacion : nullptr, ahora);

    // Signed: what it says is the publisher's word, and only now is it read.
    if (!sitio) throw Fallo::red("version.json sin manifiesto");
    Aceptado nuevo = antes;
    nuevo.claves = std::max(antes.claves, delegacion ? delegacion->numero : 0);
    nuevo.valeHasta = firmante.hasta ? std::optional(textoIso8601(*firmante.hasta)) : std::nullopt;
    return aceptar(std::move(*sitio), nuevo, huella, ahora);
}

VersionSitio ComprobacionFirmas::aceptar(VersionSitio sitio, Aceptado nuevo, const std::string& huella,
                                         firmas::Instante ahora) {
    const Aceptado antes = anterior_.value_or(Aceptado{});
    if (!sitio.numero) throw Fallo::firma("documento de versión sin número");
    if (*sitio.numero < antes.numero)
        throw Fallo::firma("versión anterior a la aceptada (" + std::to_string(*sitio.numero) + " < " +
                           std::to_string(antes.numero) + ")");
    if (sitio.caduca) {
        const auto caduca = instanteIso8601(*sitio.caduca);
        if (!caduca) throw Fallo::firma("fecha de caducidad mal escrita");
        if (ahora >= *caduca)
            throw Fallo::caducada("la firma del servidor de versiones caducó el " + *sitio.caduca);
    }
    nuevo.numero = *sitio.numero;
    nuevo.espejos = sitio.espejos.value_or(std::vector<std::string>{});
    nuevo.documento = huella;
    nuevo_ = std::move(nuevo);
    return sitio;
}

} // namespace brimharrow
