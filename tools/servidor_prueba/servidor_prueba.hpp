#pragma once
// An HTTPS release server on 127.0.0.1 for tests and local demos: serves the files below a folder
// (URL path "/descargas/version.json" is <carpeta>/descargas/version.json) and can be told, at any
// time and from any thread, to misbehave on a given path.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace brimharrow {

class ServidorPrueba {
  public:
    // Not started yet. `certificado` may hold a chain (leaf first). Throws std::runtime_error when the
    // certificate or key cannot be loaded.
    ServidorPrueba(std::filesystem::path carpeta, const std::filesystem::path& certificado,
                   const std::filesystem::path& clave);
    // The same over plain http: a mirror or a cache of the release tree.
    explicit ServidorPrueba(std::filesystem::path carpeta);
    ~ServidorPrueba();
    ServidorPrueba(const ServidorPrueba&) = delete;
    ServidorPrueba& operator=(const ServidorPrueba&) = delete;

    // For routes beyond the release files; add them before iniciar(). They are matched before the
    // file route, and the switches below apply to them too.
    httplib::Server& http() { return *http_; }

    // Binds 127.0.0.1:puerto (0: a port the system chooses) and serves on threads of its own.
    // Throws std::runtime_error when the port cannot be bound.
    void iniciar(int puerto = 0);
    // Stops serving; waits for the open connections to end. Also done by the destructor.
    void detener();

    int puerto() const { return puerto_; }
    // "https://127.0.0.1:<puerto>" ("http://…" without TLS), without a trailing slash.
    std::string url() const;
    // SHA-256 of the served leaf certificate's DER, lowercase hex.
    const std::string& huella() const { return huella_; }

    // Switches keyed by the URL path as requested ("/descargas/version.json").
    // Answers every request for `ruta` with `estado` and a short text body (none for 204 and 304).
    void forzarEstado(const std::string& ruta, int estado);
    // The next `veces` GET answers for `ruta` carry wrong bytes of the right length.
    void bytesErroneos(const std::string& ruta, int veces);
    // Sends the body at about `bytesPorSegundo`; 0 sends the headers and then nothing at all.
    void lento(const std::string& ruta, std::size_t bytesPorSegundo);
    // Closes the connection after `bytes` bytes of the body (the announced length stays whole).
    void cortar(const std::string& ruta, std::size_t bytes);
    // Answers 302 with Location `destino`.
    void redirigir(const std::string& ruta, const std::string& destino);
    // Waits `espera` before answering at all (a server that thinks for a long time).
    void retrasar(const std::string& ruta, std::chrono::milliseconds espera);
    // Range requests (answered with 206 and Content-Range, like any static server) misbehave:
    // `ignorar` answers 200 with the whole body; `desplazar` serves a range starting that many bytes
    // later than asked, with a true Content-Range for what it sends; `sinPedir` answers 206 with the
    // whole body as a range to a request that asked for none.
    struct Rangos {
        bool ignorar = false;
        std::int64_t desplazar = 0;
        bool sinPedir = false;
    };
    void rangos(const std::string& ruta, Rangos r);
    // Sends the file in chunks without announcing its length (and so without ranges), as a
    // generating server does.
    void sinLargo(const std::string& ruta);
    // A request that comes on a connection that served another one before finds it dropped before
    // any byte of the body: a kept-alive connection the server closed while it sat idle.
    void soltarReusadas(bool valor);
    // Answers 403 to every request from another address than `direccion` (a proxy's that binds its
    // outgoing connections to it), uncounted: a server that only a proxy reaches. "" for any.
    void soloDesde(std::string direccion);
    // Clears every switch but soloDesde (the counters stay).
    void restablecer();

    // Requests received for `ruta` (any method), body bytes sent for it, and distinct connections.
    int peticiones(const std::string& ruta) const;
    std::int64_t bytesServidos(const std::string& ruta) const;
    int conexiones() const;

  private:
    // What both constructors set up.
    void configurar();
    struct Ajustes {
        std::optional<int> estado;
        std::optional<std::string> destino;
        int erroneos = 0;
        std::optional<std::size_t> ritmo;
        std::optional<std::size_t> corte;
        std::chrono::milliseconds retraso{0};
        Rangos rangos;
        bool sinLargo = false;
    };
    struct Envio;

    httplib::Server::HandlerResponse antesDeRutas(const httplib::Request& req, httplib::Response& res);
    void servirArchivo(const httplib::Request& req, httplib::Response& res);
    std::optional<std::filesystem::path> resolver(const std::string& ruta) const;
    void contarBytes(const std::string& ruta, std::int64_t n);

    const std::filesystem::path carpeta_;
    std::string huella_;
    std::unique_ptr<httplib::Server> http_;
    bool tls_ = true;
    int socketEscucha_ = -1;
    int puerto_ = 0;
    std::thread hilo_;
    std::atomic<bool> parando_{false};

    mutable std::mutex candado_; // guards the maps and the set below
    std::map<std::string, Ajustes> ajustes_;
    std::map<std::string, int> peticiones_;
    std::map<std::string, std::int64_t> bytes_;
    std::set<std::string> conexiones_;
    bool soltarReusadas_ = false;
    std::string soloDesde_;
};

} // namespace brimharrow
