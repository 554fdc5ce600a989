#include "installer/origen_contenidos.hpp"

#include <algorithm>
#include <cstdint>

#include "net/etapa.hpp"
#include "net/red.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_memoria.hpp"
#include "registros/huella.hpp"
#include "registros/indice_bloques.hpp"

namespace brimharrow {

namespace {

Fuentes::Plazos plazosDe(const Red& red) {
    Fuentes::Plazos p;
    p.apartado = red.plazos().apartado;
    p.apartadoMaximo = 16 * p.apartado;
    return p;
}

} // namespace

// Between the connection and the caller's sink, for one request: once the sink has said what of the
// content it asks for (its range), the source is chosen and the URL set; what arrives is counted for
// that source, and the target learns who wrote into it.
class OrigenContenidos::Envio final : public Etapa {
  public:
    Envio(const OrigenContenidos& origen, std::string_view sha256, Pieza pieza, Sumidero& siguiente,
          Procedencia* procedencia)
        : Etapa(siguiente), origen_(origen), sha256_(sha256), pieza_(pieza), procedencia_(procedencia),
          fuente_(origen.fuentes_->servidor()) {}
    ~Envio() override { soltar(); }
    Envio(const Envio&) = delete;
    Envio& operator=(const Envio&) = delete;

    void ajustar(Peticion& p) override {
        Etapa::ajustar(p);
        soltar(); // the same request tried once more chooses again
        if (p.tamano >= 0) {
            const std::int64_t desde = p.rango ? p.rango->desde : 0;
            const std::int64_t hasta = p.rango && p.rango->hasta >= 0 ? p.rango->hasta : p.tamano;
            pedidos_ = std::max<std::int64_t>(0, hasta - desde);
        } else {
            pedidos_ =
                p.limite < static_cast<std::size_t>(INT64_MAX) ? static_cast<std::int64_t>(p.limite) : 0;
        }
        fuente_ = origen_.fuentes_->tomar(pedidos_, Reloj::now());
        tomada_ = true;
        llegados_ = 0;
        p.url = origen_.urlEn(fuente_, sha256_, pieza_);
        p.espejo = espejo();
    }
    void empezar(std::int64_t desde) override {
        empezado_ = true;
        if (procedencia_) {
            // From the first byte: whatever the target held before is gone.
            if (desde == 0) procedencia_->vaciar();
            procedencia_->anotar(fuente_);
        }
        Etapa::empezar(desde);
    }
    void escribir(const char* datos, std::size_t n) override {
        Etapa::escribir(datos, n);
        const auto bytes = static_cast<std::int64_t>(n);
        llegados_ += bytes;
        origen_.fuentes_->recibidos(fuente_, bytes, Reloj::now());
    }

    std::size_t fuente() const { return fuente_; }
    bool espejo() const { return fuente_ != origen_.fuentes_->servidor(); }
    // Something of the body reached the sink.
    bool empezado() const { return empezado_; }

  private:
    void soltar() {
        if (!tomada_) return;
        tomada_ = false;
        origen_.fuentes_->soltar(fuente_, pedidos_ - llegados_, Reloj::now());
    }

    const OrigenContenidos& origen_;
    const std::string_view sha256_;
    const Pieza pieza_;
    Procedencia* const procedencia_;
    std::size_t fuente_;
    bool tomada_ = false;
    bool empezado_ = false;
    std::int64_t pedidos_ = 0;
    std::int64_t llegados_ = 0;
};

void OrigenContenidos::Procedencia::anotar(std::size_t fuente) {
    if (std::find(fuentes_.begin(), fuentes_.end(), fuente) == fuentes_.end()) fuentes_.push_back(fuente);
}

OrigenContenidos::OrigenContenidos(Servidor servidor, const Juego& juego, Indices indices,
                                   const std::vector<std::string>& espejos)
    : servidor_(std::move(servidor)), juego_(juego), indices_(std::move(indices)),
      fuentes_(
          std::make_shared<Fuentes>(servidor_.espejos, espejos, servidor_.base, plazosDe(*servidor_.red))) {}

std::string OrigenContenidos::urlEn(std::size_t fuente, std::string_view sha256, Pieza pieza) const {
    std::string ruta = juego_.archivo(sha256);
    if (pieza == Pieza::indice) ruta += bloques::sufijo;
    return unirUrl(fuentes_->base(fuente), ruta);
}

std::string OrigenContenidos::url(std::string_view sha256, Pieza pieza) const {
    return urlEn(fuentes_->servidor(), sha256, pieza);
}

void OrigenContenidos::pedir(std::string_view sha256, Pieza pieza, Peticion peticion, Sumidero& sumidero,
                             Procedencia* procedencia) const {
    if (!fuentes_->hayEspejos()) {
        peticion.url = url(sha256, pieza);
        servidor_.red->pedir(std::move(peticion), sumidero);
        return;
    }
    if (peticion.metodo == Metodo::head) return preguntar(sha256, pieza, std::move(peticion), sumidero);
    // Each mirror that fails before a byte reached the sink is set aside and the next source asked at
    // once; the release server, the last, fails as it always did.
    for (;;) {
        Envio envio(*this, sha256, pieza, sumidero, procedencia);
        try {
            servidor_.red->pedir(peticion, envio);
            return;
        } catch (const ConexionVieja&) {
            throw; // not the mirror's fault: the same request goes again at once, on a new connection
        } catch (const Fallo& f) {
            if (!envio.espejo() || f.caso() == Fallo::Caso::disco) throw;
            fuentes_->apartar(envio.fuente(), Reloj::now());
            // What a delivery cut short brought may be the content; a wrong answer's bytes are not.
            if (envio.empezado()) throw OtraFuente(f, f.sinConexion());
        }
    }
}

void OrigenContenidos::preguntar(std::string_view sha256, Pieza pieza, Peticion peticion,
                                 Sumidero& sumidero) const {
    // Whether the release has a content is the release server's word; a mirror's only stands in for
    // it while the server cannot be reached.
    std::exception_ptr delServidor;
    try {
        Peticion p = peticion;
        p.url = url(sha256, pieza);
        servidor_.red->pedir(std::move(p), sumidero);
        return;
    } catch (const ConexionVieja&) {
        throw;
    } catch (const Fallo& f) {
        if (!f.sinConexion()) throw;
        delServidor = std::current_exception();
    }
    for (std::size_t i = 0; i < fuentes_->servidor(); ++i) {
        if (fuentes_->apartada(i, Reloj::now())) continue;
        try {
            Peticion p = peticion;
            p.url = urlEn(i, sha256, pieza);
            p.espejo = true;
            servidor_.red->pedir(std::move(p), sumidero);
            return;
        } catch (const Fallo&) {
        }
    }
    std::rethrow_exception(delServidor);
}

void OrigenContenidos::pedirUnaVez(std::string_view sha256, Pieza pieza, Peticion peticion,
                                   Sumidero& sumidero, Procedencia* procedencia) const {
    Reintentos{}.correr([&](const Intento& i) {
        peticion.conexionNueva = i.conexionNueva;
        pedir(sha256, pieza, peticion, sumidero, procedencia);
        return true;
    });
}

bool OrigenContenidos::rechazado(const Procedencia& procedencia) const {
    bool alguno = false;
    for (const std::size_t f : procedencia.fuentes())
        if (f != fuentes_->servidor()) {
            fuentes_->apartar(f, Reloj::now());
            alguno = true;
        }
    return alguno;
}

bool OrigenContenidos::deEspejo(const Procedencia& procedencia) const {
    const auto& f = procedencia.fuentes();
    return std::any_of(f.begin(), f.end(), [this](std::size_t i) { return i != fuentes_->servidor(); });
}

std::optional<std::string> OrigenContenidos::indice(std::string_view sha256, std::int64_t tamano,
                                                    std::stop_token parar) const {
    const auto vinculo = indices_.find(sha256);
    const bool atado = vinculo != indices_.end();
    // A signed release vouches for the indexes its manifest names, and for no other.
    if (!atado && servidor_.confianza.exigeFirma()) return std::nullopt;
    // Never more than an index of that content can take, whatever size the manifest binds.
    const std::size_t limite = atado ? std::min<std::size_t>(static_cast<std::size_t>(vinculo->second.tamano),
                                                             bloques::largoMaximo(tamano))
                                     : bloques::largoMaximo(tamano);
    for (;;) {
        Procedencia procedencia;
        SumideroMemoria texto(limite);
        Peticion peticion;
        peticion.parar = parar;
        try {
            pedirUnaVez(sha256, Pieza::indice, std::move(peticion), texto, &procedencia);
        } catch (const Cancelado&) {
            throw;
        } catch (const OtraFuente&) {
            continue; // cut short at a mirror, now set aside: from the next source
        } catch (const std::exception&) {
            return std::nullopt; // the index is a courtesy of the publisher: none means a whole file
        }
        if (!atado || (static_cast<std::int64_t>(texto.cuerpo().size()) == vinculo->second.tamano &&
                       vinculo->second.sha256 == huellaDeTexto(texto.cuerpo())))
            return texto.tomar();
        if (!rechazado(procedencia)) return std::nullopt;
    }
}

std::chrono::milliseconds OrigenContenidos::pausaEntreIntentos() const {
    return servidor_.red->plazos().reintento;
}

} // namespace brimharrow
