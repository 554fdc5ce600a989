#include "net/red.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "net/caudal.hpp"
#include "net/conductor.hpp"
#include "net/conexion.hpp"
#include "net/mando.hpp"
#include "net/recepcion.hpp"
#include "net/servidor.hpp"

namespace brimharrow {

struct Red::Motor {
    Motor(std::string huella, PlazosRed plazos) : plazos(plazos), conductor(std::move(huella)) {}
    const PlazosRed plazos;
    // Before the conductor: its transfers draw from it until the conductor's thread has ended.
    Caudal caudal;
    Conductor conductor;
};

const std::shared_ptr<Red>& Red::compartida() {
    // Never destroyed: transfers may still be ending while the process exits.
    static const auto* r = new std::shared_ptr<Red>(std::make_shared<Red>(huellaCertificado()));
    return *r;
}

const PlazosRed& Red::plazos() const {
    return motor->plazos;
}

Red::Red(std::string huella, PlazosRed plazos) : motor(std::make_unique<Motor>(std::move(huella), plazos)) {}

Red::~Red() = default;

void Red::pedir(Peticion p, Sumidero& sumidero) {
    sumidero.ajustar(p);
    if (p.metodo == Metodo::get && p.tamano >= 0) {
        const std::int64_t desde = p.rango ? p.rango->desde : 0;
        const std::int64_t hasta = p.rango && p.rango->hasta >= 0 ? p.rango->hasta : p.tamano;
        if (desde >= hasta) {
            sumidero.terminar(); // nothing left to fetch
            return;
        }
    }
    auto r = std::make_shared<Recepcion>(motor->conductor.buzon(), p, &motor->caudal);
    AjustesConexion ajustes;
    if (p.espejo) {
        ajustes.confianza.sistema = true;
        ajustes.protocolos = "http,https";
    } else {
        ajustes.confianza.huella = motor->conductor.huella();
    }
    ajustes.conectar = ajustes.ocioso = p.tamano >= 0 ? motor->plazos.descarga : motor->plazos.consulta;
    if (p.espejo) ajustes.conectar = ajustes.ocioso = std::min(ajustes.ocioso, motor->plazos.espejo);
    if (p.tamano < 0) {
        ajustes.total = motor->plazos.documento;
    } else {
        // Eight downloads at once share a limit: each gets at least a sixteenth of it.
        std::int64_t ritmo = motor->plazos.ritmoMinimo;
        if (const std::int64_t limite = motor->caudal.limite(); limite > 0)
            ritmo = std::min(ritmo, limite / 16);
        ajustes.ritmoMinimo = static_cast<long>(std::max<std::int64_t>(ritmo, 1));
    }
    // Under a limit every new connection gets a download's receive buffer: a connection opened for a
    // document may carry a download next (libcurl keeps it for reuse).
    ajustes.caudal = &motor->caudal;
    configurarConexion(r->easy(), ajustes);
    curl_easy_setopt(r->easy(), CURLOPT_URL, p.url.c_str());
    if (p.metodo == Metodo::head) curl_easy_setopt(r->easy(), CURLOPT_NOBODY, 1L);
    if (p.conexionNueva) curl_easy_setopt(r->easy(), CURLOPT_FRESH_CONNECT, 1L);
    // Cancelled already? The driving thread ends it without opening anything.
    std::optional<Mando::Miembro> miembro;
    if (p.mando) miembro.emplace(*p.mando, r);
    std::stop_callback alParar(p.parar, [&r] { r->cancelar(); });
    motor->conductor.ejecutar(r);
    r->escribirHastaElFin(sumidero);
    if (r->conexionVieja()) throw ConexionVieja(r->fallo());
    r->concluir();
    sumidero.terminar();
}

void Red::limitar(std::int64_t bytesPorSegundo) {
    motor->caudal.limitar(bytesPorSegundo);
}

std::int64_t Red::limite() const {
    return motor->caudal.limite();
}

} // namespace brimharrow
