#include "servidor_prueba/servidor_prueba.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "servidor_prueba/certificado.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace brimharrow {

namespace {
constexpr std::size_t kTrozo = 256 * 1024;
constexpr int kHilos = 64;

std::string tipoDe(const fs::path& archivo) {
    return archivo.extension() == ".json" ? "application/json" : "application/octet-stream";
}
} // namespace

// One body being sent: the open file and the switches that were in force when it was asked for.
struct ServidorPrueba::Envio {
    Envio(ServidorPrueba& servidor, std::string ruta, int fd)
        : servidor(servidor), ruta(std::move(ruta)), fd(fd) {}
    ~Envio() { ::close(fd); }
    Envio(const Envio&) = delete;
    Envio& operator=(const Envio&) = delete;

    ServidorPrueba& servidor;
    const std::string ruta;
    const int fd;
    Ajustes ajustes;
    bool erroneo = false;
    std::vector<char> buffer;

    // Sleeps in short steps so that stopping the server is never held up.
    bool esperar(std::chrono::microseconds total) {
        auto fin = std::chrono::steady_clock::now() + total;
        while (!servidor.parando_) {
            auto falta = fin - std::chrono::steady_clock::now();
            if (falta <= 0s) return true;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(falta, 20ms));
        }
        return false;
    }

    bool enviar(std::size_t desde, std::size_t largo, httplib::DataSink& sink) {
        std::size_t n = std::min(largo, kTrozo);
        if (ajustes.corte) {
            if (desde >= *ajustes.corte) return false; // closes the connection mid-body
            n = std::min(n, *ajustes.corte - desde);
        }
        if (ajustes.ritmo) {
            std::size_t ritmo = *ajustes.ritmo;
            if (ritmo == 0) {
                esperar(std::chrono::hours(24));
                return false;
            }
            n = std::min(n, std::max<std::size_t>(1, ritmo / 20));
            if (!esperar(std::chrono::microseconds(n * 1000000 / ritmo))) return false;
        }
        buffer.resize(n);
        ssize_t leidos = ::pread(fd, buffer.data(), n, static_cast<off_t>(desde));
        if (leidos <= 0) return false;
        if (erroneo)
            for (ssize_t i = 0; i < leidos; ++i)
                buffer[i] ^= 0x5a;
        // Counted before sending, so that a client that has the bytes also sees them counted.
        auto n64 = static_cast<std::int64_t>(leidos);
        servidor.contarBytes(ruta, n64);
        if (sink.write(buffer.data(), static_cast<std::size_t>(leidos))) return true;
        servidor.contarBytes(ruta, -n64);
        return false;
    }
};

ServidorPrueba::ServidorPrueba(fs::path carpeta, const fs::path& certificado, const fs::path& clave)
    : carpeta_(std::move(carpeta)), huella_(huellaPem(certificado)),
      http_(std::make_unique<httplib::SSLServer>(certificado.c_str(), clave.c_str())) {
    if (!http_->is_valid()) throw std::runtime_error("server: invalid certificate or key");
    configurar();
}

ServidorPrueba::ServidorPrueba(fs::path carpeta)
    : carpeta_(std::move(carpeta)), http_(std::make_unique<httplib::Server>()), tls_(false) {
    configurar();
}

void ServidorPrueba::configurar() {
    // One thread per open connection: enough for several clients of 8 connections each.
    http_->new_task_queue = [] { return new httplib::ThreadPool(kHilos); };
    http_->set_keep_alive_max_count(100000);
    // httplib notices a stop only between requests, so an idle kept-alive connection holds stopping
    // up for this long. Clients reconnect after a second of silence, which costs little.
    http_->set_keep_alive_timeout(1);
    // Headers and body go out in separate TLS records; Nagle would hold the body back until the
    // client's delayed acknowledgement.
    http_->set_tcp_nodelay(true);
    http_->set_socket_options([this](int s) {
        httplib::default_socket_options(s);
        if (socketEscucha_ < 0) socketEscucha_ = s;
    });
    http_->set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return antesDeRutas(req, res); });
}

ServidorPrueba::~ServidorPrueba() {
    detener();
}

void ServidorPrueba::iniciar(int puerto) {
    // Registered last so that routes added through http() come first.
    http_->Get(".*",
               [this](const httplib::Request& req, httplib::Response& res) { servirArchivo(req, res); });
    if (puerto == 0) {
        puerto_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", puerto)) {
        puerto_ = puerto;
    } else {
        puerto_ = -1;
    }
    if (puerto_ <= 0)
        throw std::runtime_error("server: cannot listen on 127.0.0.1:" + std::to_string(puerto));
    // httplib listens with a backlog of 5; a client opening 8 connections at once would overflow it
    // and wait a second for a retransmission. Linux lets a listening socket widen its backlog.
    if (socketEscucha_ >= 0) ::listen(socketEscucha_, 512);
    hilo_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() does nothing until the loop runs, so detener() right after this must find it running.
    while (!http_->is_running())
        std::this_thread::sleep_for(1ms);
}

void ServidorPrueba::detener() {
    parando_ = true;
    if (hilo_.joinable()) {
        http_->stop();
        hilo_.join();
    }
}

std::string ServidorPrueba::url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(puerto_);
}

void ServidorPrueba::forzarEstado(const std::string& ruta, int estado) {
    std::lock_guard l(candado_);
    ajustes_[ruta].estado = estado;
}

void ServidorPrueba::bytesErroneos(const std::string& ruta, int veces) {
    std::lock_guard l(candado_);
    ajustes_[ruta].erroneos = veces;
}

void ServidorPrueba::lento(const std::string& ruta, std::size_t bytesPorSegundo) {
    std::lock_guard l(candado_);
    ajustes_[ruta].ritmo = bytesPorSegundo;
}

void ServidorPrueba::cortar(const std::string& ruta, std::size_t bytes) {
    std::lock_guard l(candado_);
    ajustes_[ruta].corte = bytes;
}

void ServidorPrueba::redirigir(const std::string& ruta, const std::string& destino) {
    std::lock_guard l(candado_);
    ajustes_[ruta].destino = destino;
}

void ServidorPrueba::retrasar(const std::string& ruta, std::chrono::milliseconds espera) {
    std::lock_guard l(candado_);
    ajustes_[ruta].retraso = espera;
}

void ServidorPrueba::rangos(const std::string& ruta, Rangos r) {
    std::lock_guard l(candado_);
    ajustes_[ruta].rangos = r;
}

void ServidorPrueba::sinLargo(const std::string& ruta) {
    std::lock_guard l(candado_);
    ajustes_[ruta].sinLargo = true;
}

void ServidorPrueba::soltarReusadas(bool valor) {
    std::lock_guard l(candado_);
    soltarReusadas_ = valor;
}

void ServidorPrueba::restablecer() {
    std::lock_guard l(candado_);
    ajustes_.clear();
    soltarReusadas_ = false;
}

int ServidorPrueba::peticiones(const std::string& ruta) const {
    std::lock_guard l(candado_);
    auto it = peticiones_.find(ruta);
    return it == peticiones_.end() ? 0 : it->second;
}

std::int64_t ServidorPrueba::bytesServidos(const std::string& ruta) const {
    std::lock_guard l(candado_);
    auto it = bytes_.find(ruta);
    return it == bytes_.end() ? 0 : it->second;
}

int ServidorPrueba::conexiones() const {
    std::lock_guard l(candado_);
    return static_cast<int>(conexiones_.size());
}

void ServidorPrueba::contarBytes(const std::string& ruta, std::int64_t n) {
    std::lock_guard l(candado_);
    bytes_[ruta] += n;
}

httplib::Server::HandlerResponse ServidorPrueba::antesDeRutas(const httplib::Request& req,
                                                              httplib::Response& res) {
    std::optional<int> estado;
    std::optional<std::string> destino;
    std::chrono::milliseconds retraso{0};
    Rangos rangos;
    bool soltar = false;
    {
        std::lock_guard l(candado_);
        ++peticiones_[req.path];
        const bool reusada =
            !conexiones_.insert(req.remote_addr + " " + std::to_string(req.remote_port)).second;
        soltar = reusada && soltarReusadas_;
        if (auto it = ajustes_.find(req.path); it != ajustes_.end()) {
            estado = it->second.estado;
            destino = it->second.destino;
            retraso = it->second.retraso;
            rangos = it->second.rangos;
        }
    }
    if (soltar) {
        // Headers, then the connection closes: nothing of the body ever comes.
        res.set_content_provider(1, "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return httplib::Server::HandlerResponse::Handled;
    }
    // httplib reads the Range header before routing and answers with what `ranges` holds afterwards;
    // the request is not const where it lives, so the switches rewrite it here.
    auto& pedidos = const_cast<httplib::Request&>(req).ranges;
    if (rangos.ignorar) pedidos.clear();
    if (rangos.desplazar != 0)
        for (auto& [desde, hasta] : pedidos)
            if (desde >= 0) desde += rangos.desplazar;
    if (rangos.sinPedir && pedidos.empty()) pedidos.push_back({0, -1});
    // In small steps, so that stopping the server is not held up.
    const auto hasta = std::chrono::steady_clock::now() + retraso;
    while (std::chrono::steady_clock::now() < hasta && !parando_)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (destino) {
        res.set_redirect(*destino, 302);
        return httplib::Server::HandlerResponse::Handled;
    }
    if (estado) {
        res.status = *estado;
        if (*estado != 204 && *estado != 304)
            res.set_content("estado " + std::to_string(*estado) + "\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

std::optional<fs::path> ServidorPrueba::resolver(const std::string& ruta) const {
    if (ruta.empty() || ruta.front() != '/' || ruta.find('\0') != std::string::npos) return std::nullopt;
    fs::path relativa = fs::path(ruta.substr(1)).lexically_normal();
    // Nothing outside the folder: no absolute paths, no climbing out with "..".
    if (relativa.empty() || relativa.is_absolute()) return std::nullopt;
    for (const auto& parte : relativa)
        if (parte == "..") return std::nullopt;
    return carpeta_ / relativa;
}

void ServidorPrueba::servirArchivo(const httplib::Request& req, httplib::Response& res) {
    auto archivo = resolver(req.path);
    int fd = archivo ? ::open(archivo->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        res.status = 404;
        res.set_content("no existe\n", "text/plain");
        return;
    }
    bool get = req.method == "GET";
    auto envio = std::make_shared<Envio>(*this, req.path, fd);
    {
        std::lock_guard l(candado_);
        if (auto it = ajustes_.find(req.path); it != ajustes_.end()) {
            envio->ajustes = it->second;
            envio->erroneo = get && it->second.erroneos > 0;
            if (envio->erroneo) --it->second.erroneos;
        }
    }
    const auto tamano = static_cast<std::size_t>(st.st_size);
    // A range may end past the file ("bytes=0-1048575" of a smaller one, as a cache that keeps slices
    // asks): it means the rest of the file, and so must its Content-Range say. httplib would answer
    // the range as written, naming bytes the file does not have.
    for (auto& [desde, hasta] : const_cast<httplib::Request&>(req).ranges)
        if (hasta >= static_cast<ssize_t>(tamano)) hasta = static_cast<ssize_t>(tamano) - 1;
    if (envio->ajustes.sinLargo) {
        res.set_chunked_content_provider(tipoDe(*archivo),
                                         [envio, tamano](std::size_t desde, httplib::DataSink& sink) {
                                             if (desde >= tamano) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return envio->enviar(desde, tamano - desde, sink);
                                         });
        return;
    }
    res.set_content_provider(tamano, tipoDe(*archivo),
                             [envio](std::size_t desde, std::size_t largo, httplib::DataSink& sink) {
                                 return envio->enviar(desde, largo, sink);
                             });
}

} // namespace brimharrow
