#include "accounts/google.hpp"

#include <array>
#include <optional>
#include <thread>
#include <utility>

#include <asio.hpp>
#include <fcntl.h>

#include "accounts/ajustes_cuentas.hpp"
#include "accounts/google_direccion.hpp"
#include "accounts/google_http.hpp"
#include "accounts/google_pkce.hpp"

namespace brimharrow {

using asio::ip::tcp;
using nlohmann::json;

namespace {

json fallo(const char* motivo) {
    return {{"ok", false}, {"motivo", motivo}};
}

// Sockets must not leak into the browser or the game started while a sign-in waits.
void sinHerencia(int descriptor) {
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

} // namespace

// The serial queue "brimharrow.google": one io_context run by one thread. `escucha`, `fin` and the
// attempts' listeners and connections are touched only by handlers running on it. Handlers capture `this`
// freely: the destructor joins the thread before any field goes, and pending handlers are then destroyed,
// never run.
struct Google::Cola {
    // One attempt's listener and the values its handlers need.
    struct Escucha {
        explicit Escucha(asio::io_context& io) : aceptador(io), tiempo(io), cierre(io) {}
        tcp::acceptor aceptador;
        asio::steady_timer tiempo;
        asio::steady_timer cierre;
        std::string verificador;
        std::string estado;
        std::string cliente;
        std::string idioma;
        std::string vuelta;
        AbrirDireccion abrir;
    };

    struct Conexion {
        Conexion(tcp::socket s, asio::io_context& io) : socket(std::move(s)), plazo(io) {}
        tcp::socket socket;
        asio::steady_timer plazo;
        std::array<char, 16384> trozo;
        std::string respuesta;
    };

    Cola(std::string punto, Plazos p) : punto(std::move(punto)), plazos(p), hilo([this] { io.run(); }) {}

    ~Cola() {
        trabajo.reset();
        io.stop();
        hilo.join();
    }

    void empezar(std::string cliente, std::string idioma, AbrirDireccion abrir, Fin nuevo) {
        terminar(fallo("cancelado"));
        fin = std::move(nuevo);

        auto verificador = google::aleatorio(32);
        auto estado = google::aleatorio(16);
        if (!verificador || !estado) return terminar(fallo("error"));

        auto e = std::make_shared<Escucha>(io);
        e->verificador = std::move(*verificador);
        e->estado = std::move(*estado);
        e->cliente = std::move(cliente);
        e->idioma = std::move(idioma);
        e->abrir = std::move(abrir);
        try {
            tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
            e->aceptador.open(local.protocol());
            sinHerencia(e->aceptador.native_handle());
            e->aceptador.bind(local);
            e->aceptador.listen();
        } catch (const std::system_error&) {
            return terminar(fallo("error"));
        }
        escucha = e;
        aceptar(e);

        std::weak_ptr<Escucha> debil = e;
        asio::post(io, [this, debil] { listo(debil); });
        e->tiempo.expires_after(plazos.espera);
        e->tiempo.async_wait([this, debil](std::error_code error) {
            if (error) return;
            if (auto e = debil.lock(); e && e == escucha) terminar(fallo("tiempo"));
        });
    }

    // The listener is ready: the browser can be sent to the authorization address.
    void listo(const std::weak_ptr<Escucha>& debil) {
        auto e = debil.lock();
        if (!e || e != escucha) return;
        std::error_code error;
        auto local = e->aceptador.local_endpoint(error);
        if (error) return terminar(fallo("error"));
        e->vuelta = "http://127.0.0.1:" + std::to_string(local.port());
        e->abrir(google::direccionAutorizacion(
            punto, {e->cliente, e->vuelta, google::desafio(e->verificador), e->estado, e->idioma}));
    }

    void aceptar(const std::shared_ptr<Escucha>& e) {
        e->aceptador.async_accept(
            [this, debil = std::weak_ptr(e)](std::error_code error, tcp::socket socket) {
                auto e = debil.lock();
                if (!e) return;
                if (error) {
                    // Closed by its tail or replaced: nothing to report. Anything else is a failed listener.
                    if (error != asio::error::operation_aborted && e == escucha) terminar(fallo("error"));
                    return;
                }
                atender(std::make_shared<Conexion>(std::move(socket), io), debil);
                if (e->aceptador.is_open()) aceptar(e);
            });
    }

    void atender(const std::shared_ptr<Conexion>& c, std::weak_ptr<Escucha> debil) {
        sinHerencia(c->socket.native_handle());
        c->plazo.expires_after(plazos.lectura);
        c->plazo.async_wait([c](std::error_code error) {
            if (!error) c->socket.close(error);
        });
        // Only the first chunk is looked at: the request line must be in it.
        c->socket.async_read_some(asio::buffer(c->trozo), [this, c, debil](std::error_code, std::size_t n) {
            if (!c->socket.is_open()) return;
            examinar(c, debil.lock(), google::parametros(std::string_view(c->trozo.data(), n)));
        });
    }

    void examinar(const std::shared_ptr<Conexion>& c, const std::shared_ptr<Escucha>& e,
                  const google::Parametros& lista) {
        auto estado = google::valor(lista, "state");
        auto codigo = google::valor(lista, "code");
        auto error = google::valor(lista, "error");
        if (!e || e != escucha || !estado || *estado != e->estado || (!codigo && !error))
            return responder(c, google::respuesta404());

        responder(c, google::paginaExito(e->idioma));
        if (codigo)
            terminar(
                {{"ok", true}, {"codigo", *codigo}, {"verificador", e->verificador}, {"vuelta", e->vuelta}});
        else
            terminar(fallo(*error == "access_denied" ? "cancelado" : "error"));
    }

    void responder(const std::shared_ptr<Conexion>& c, std::string respuesta) {
        c->respuesta = std::move(respuesta);
        asio::async_write(c->socket, asio::buffer(c->respuesta),
                          [this, c](std::error_code error, std::size_t) {
                              if (error) return cerrar(c);
                              // Closing with unread request bytes would reset the connection and could cost
                              // the browser the page: send FIN, then read until the browser closes (or the
                              // deadline does).
                              c->socket.shutdown(tcp::socket::shutdown_send, error);
                              vaciar(c);
                          });
    }

    void vaciar(const std::shared_ptr<Conexion>& c) {
        c->socket.async_read_some(asio::buffer(c->trozo), [this, c](std::error_code error, std::size_t) {
            if (error) return cerrar(c);
            vaciar(c);
        });
    }

    static void cerrar(const std::shared_ptr<Conexion>& c) {
        std::error_code ignorado;
        c->socket.close(ignorado);
        c->plazo.cancel();
    }

    void terminar(json resultado) {
        if (!fin) return;
        Fin llamar = std::exchange(fin, nullptr);
        if (auto e = std::exchange(escucha, nullptr)) {
            e->tiempo.cancel();
            // Late requests (a browser's icon request) still get their 404 for a moment.
            e->cierre.expires_after(plazos.cola);
            e->cierre.async_wait([e](std::error_code) {
                std::error_code ignorado;
                e->aceptador.close(ignorado);
            });
        }
        llamar(std::move(resultado));
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> trabajo{io.get_executor()};
    const std::string punto;
    const Plazos plazos;
    std::shared_ptr<Escucha> escucha;
    Fin fin;
    std::thread hilo;
};

Google::Google() : Google(AjustesCuentas::baseCuentas(), AjustesCuentas::origenCuentas()) {}

Google::Google(std::string baseCuentas, std::string origenCuentas, Plazos plazos)
    : cola_(std::make_unique<Cola>(google::puntoAutorizacion(baseCuentas, origenCuentas), plazos)) {}

Google::~Google() = default;

void Google::iniciar(std::string cliente, std::string idioma, AbrirDireccion abrir, Fin fin) {
    // An attempt is in progress exactly while it has a completion, so it always gets one.
    if (!fin) fin = [](json) {};
    if (!abrir) abrir = [](const std::string&) {};
    asio::post(cola_->io, [c = cola_.get(), cliente = std::move(cliente), idioma = std::move(idioma),
                           abrir = std::move(abrir), fin = std::move(fin)]() mutable {
        c->empezar(std::move(cliente), std::move(idioma), std::move(abrir), std::move(fin));
    });
}

void Google::cancelar() {
    asio::post(cola_->io, [c = cola_.get()] { c->terminar(fallo("cancelado")); });
}

} // namespace brimharrow
