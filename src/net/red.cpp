#include "net/red.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include "net/conductor.hpp"
#include "net/descarga.hpp"
#include "net/pin.hpp"
#include "net/servidor.hpp"

namespace brimharrow {

struct Red::Motor {
    Motor(std::string huella, PlazosRed plazos) : plazos(plazos), conductor(std::move(huella)) {}
    const PlazosRed plazos;
    // Before the conductor: its transfers draw from it until the conductor's thread has ended.
    Caudal caudal;
    Conductor conductor;
};

// existe and datos: the body, if any, in memory.
class Consulta final : public Transferencia {
  public:
    Consulta(std::weak_ptr<Buzon> buzon, std::size_t limite, int fd)
        : Transferencia(std::move(buzon)), limite(limite), fd(fd) {}
    std::string cuerpo; // without a file
    const std::size_t limite;
    const int fd; // where the body goes, or -1
    std::size_t recibidos = 0;
    bool excedido = false;
    int errorDisco = 0; // errno of a failed write into fd

    // Driving thread. Returning 0 stops the transfer: nothing may be thrown through libcurl.
    static std::size_t alRecibir(char* datos, std::size_t, std::size_t n, void* yo) {
        auto* c = static_cast<Consulta*>(yo);
        if (c->recibidos + n > c->limite) {
            c->excedido = true;
            return 0;
        }
        if (c->fd >= 0) {
            for (std::size_t hecho = 0; hecho < n;) {
                const ssize_t w = ::write(c->fd, datos + hecho, n - hecho);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    c->errorDisco = w < 0 ? errno : ENOSPC;
                    return 0;
                }
                hecho += static_cast<std::size_t>(w);
            }
        } else {
            try {
                c->cuerpo.append(datos, n);
            } catch (...) {
                c->excedido = true;
                return 0;
            }
        }
        c->recibidos += n;
        return n;
    }
};

namespace {

// The handle given to baja's caller. It does not keep the download alive.
class ManijaDescarga final : public TareaRed {
  public:
    explicit ManijaDescarga(const std::shared_ptr<Transferencia>& t) : t(t) {}
    void cancelar() override {
        if (auto vivo = t.lock()) vivo->cancelar();
    }
    void retener(bool valor) override {
        if (auto vivo = t.lock()) vivo->retener(valor);
    }

  private:
    std::weak_ptr<Transferencia> t;
};

void configurar(CURL* e, const std::string& url, std::chrono::seconds plazo, const std::string* huella) {
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // The pin only means something over TLS; a plain http URL must not slip past it.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // The launcher talks only to its own server: no proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Several HTTP/1.1 connections move big files faster than one multiplexed HTTP/2 connection.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Idle limit rather than a total one: a slow download that keeps moving never fails.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(plazo.count()));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(plazo.count()));
    fijarPin(e, huella);
}

// A new connection made while a rate limit holds (for a download, or for a request whose connection
// a download may reuse) gets a receive buffer sized to the limit: the kernel would otherwise keep filling a
// large one at the link's full speed while the launcher reads at the limit's, and the link would run in
// bursts well above it.
int alAbrirConexion(void* caudal, curl_socket_t s, curlsocktype tipo) {
    const std::int64_t limite = static_cast<const Caudal*>(caudal)->limite();
    if (tipo == CURLSOCKTYPE_IPCXN && limite > 0) {
        const int bytes = static_cast<int>(std::clamp<std::int64_t>(limite / 20, 64 * 1024, 4 << 20));
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    return CURL_SOCKOPT_OK;
}

// The URL's last path component, decoded ("version.json" for .../descargas/version.json?x=1).
std::string ultimoComponente(const std::string& url) {
    std::string ruta;
    CURLU* u = curl_url();
    char* p = nullptr;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &p, CURLU_URLDECODE) == CURLUE_OK)
        ruta = p;
    curl_free(p);
    curl_url_cleanup(u);
    while (ruta.size() > 1 && ruta.back() == '/')
        ruta.pop_back();
    auto barra = ruta.rfind('/');
    return ruta.size() > 1 && barra != std::string::npos ? ruta.substr(barra + 1) : ruta;
}

} // namespace

const std::shared_ptr<Red>& Red::compartida() {
    // Never destroyed: transfers may still be ending while the process exits.
    static const auto* r = new std::shared_ptr<Red>(std::make_shared<Red>(huellaCertificado()));
    return *r;
}

Servidor Servidor::delProceso() {
    return {Red::compartida(), servidor()};
}

const PlazosRed& Red::plazos() const {
    return motor->plazos;
}

Red::Red(std::string huella, PlazosRed plazos) : motor(std::make_unique<Motor>(std::move(huella), plazos)) {}

Red::~Red() = default;

std::shared_ptr<Consulta> Red::consultar(const std::string& url, std::size_t limite, bool cuerpo,
                                         std::stop_token parar, int fd) {
    for (int vez = 0;; ++vez) {
        auto c = std::make_shared<Consulta>(motor->conductor.buzon(), limite, fd);
        configurar(c->easy(), url, motor->plazos.consulta, motor->conductor.huella());
        // A connection opened here may carry a download next (libcurl keeps it for reuse): under a
        // limit it gets the same receive buffer as a download's.
        curl_easy_setopt(c->easy(), CURLOPT_SOCKOPTFUNCTION, &alAbrirConexion);
        curl_easy_setopt(c->easy(), CURLOPT_SOCKOPTDATA, &motor->caudal);
        if (cuerpo) {
            curl_easy_setopt(c->easy(), CURLOPT_WRITEFUNCTION, &Consulta::alRecibir);
            curl_easy_setopt(c->easy(), CURLOPT_WRITEDATA, c.get());
        } else {
            curl_easy_setopt(c->easy(), CURLOPT_NOBODY, 1L);
        }
        if (vez > 0) curl_easy_setopt(c->easy(), CURLOPT_FRESH_CONNECT, 1L);
        std::stop_callback alParar(parar, [c] { c->cancelar(); });
        motor->conductor.ejecutar(c);
        c->esperar();
        // A connection the server closed while it sat idle: once more, at once, on a new one.
        if (vez == 0 && c->recibidos == 0 && c->perdidaEnConexionReusada()) continue;
        return c;
    }
}

bool Red::existe(const std::string& url, std::stop_token parar) {
    try {
        auto c = consultar(url, 0, false, parar);
        return !c->cancelada() && c->resultado() == CURLE_OK && c->estado() == 200;
    } catch (...) {
        return false;
    }
}

void Red::comprobar(const Consulta& c, const std::string& url, std::size_t limite) {
    if (c.cancelada()) throw Cancelado();
    if (c.excedido) throw Fallo::red(ultimoComponente(url) + ": más de " + std::to_string(limite) + " bytes");
    if (c.errorDisco) throw Fallo::disco(ultimoComponente(url) + ": " + descripcionError(c.errorDisco));
    if (c.resultado() != CURLE_OK) throw c.fallo();
    if (long e = c.estado(); e != 200) {
        std::string texto = ultimoComponente(url) + ": " + std::to_string(e);
        throw Transferencia::estadoPasajero(e) ? Fallo::sinConexion(std::move(texto))
                                               : Fallo::red(std::move(texto));
    }
}

std::string Red::datos(const std::string& url, std::size_t limite, std::stop_token parar) {
    auto c = consultar(url, limite, true, parar);
    comprobar(*c, url, limite);
    return std::move(c->cuerpo);
}

void Red::datosA(const std::string& url, int fd, std::size_t limite, std::stop_token parar) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        throw Fallo::disco(ultimoComponente(url) + ": " + descripcionError(errno));
    comprobar(*consultar(url, limite, true, parar, fd), url, limite);
}

ParteBajada Red::baja(const std::string& url, const Parte& parte,
                      const std::function<void(std::int64_t, std::int64_t)>& avance,
                      const std::function<void(std::shared_ptr<TareaRed>)>& tarea) {
    for (int vez = 0;; ++vez) {
        auto d = std::make_shared<Descarga>(motor->conductor.buzon(), parte, avance, &motor->caudal);
        if (d->desde() == parte.tamano) return d->concluir(); // complete already: only its digest
        configurar(d->easy(), url, motor->plazos.descarga, motor->conductor.huella());
        curl_easy_setopt(d->easy(), CURLOPT_SOCKOPTFUNCTION, &alAbrirConexion);
        curl_easy_setopt(d->easy(), CURLOPT_SOCKOPTDATA, &motor->caudal);
        if (vez > 0) curl_easy_setopt(d->easy(), CURLOPT_FRESH_CONNECT, 1L);
        if (tarea) tarea(std::make_shared<ManijaDescarga>(d));
        // Cancelled already? The driving thread ends it without opening anything.
        motor->conductor.ejecutar(d);
        d->escribirHastaElFin();
        // A connection the server closed while it sat idle is no failure of the download: once
        // more, at once, on a new connection.
        if (vez == 0 && d->conexionVieja()) continue;
        return d->concluir();
    }
}

void Red::bajaTramo(const std::string& url, const Parte& parte, Tramo tramo,
                    const std::function<void(std::int64_t, std::int64_t)>& avance,
                    const std::function<void(std::shared_ptr<TareaRed>)>& tarea) {
    for (int vez = 0;; ++vez) {
        auto d = std::make_shared<Descarga>(motor->conductor.buzon(), parte, tramo, avance, &motor->caudal);
        configurar(d->easy(), url, motor->plazos.descarga, motor->conductor.huella());
        curl_easy_setopt(d->easy(), CURLOPT_SOCKOPTFUNCTION, &alAbrirConexion);
        curl_easy_setopt(d->easy(), CURLOPT_SOCKOPTDATA, &motor->caudal);
        if (vez > 0) curl_easy_setopt(d->easy(), CURLOPT_FRESH_CONNECT, 1L);
        if (tarea) tarea(std::make_shared<ManijaDescarga>(d));
        motor->conductor.ejecutar(d);
        d->escribirHastaElFin();
        if (vez == 0 && d->conexionVieja()) continue;
        d->concluir();
        return;
    }
}

void Red::limitar(std::int64_t bytesPorSegundo) {
    motor->caudal.limitar(bytesPorSegundo);
}

std::int64_t Red::limite() const {
    return motor->caudal.limite();
}

} // namespace brimharrow
