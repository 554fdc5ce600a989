/*
 * Runs the account API over HTTPS for one test and records the requests it answers. The
 * constructor mounts the routes and then starts the server, whose handlers share the chosen
 * cookies and the record with the test under candado_. A hook after routing adds a Pedido for each
 * request, and pedidos() returns a copy of the list. The two free functions give tests a client
 * pinned to the matching certificate and a file's mode.
 */
#include "servidor_cuentas.hpp"

#include <sys/stat.h>

namespace brimharrow::prueba {

ServidorCuentas::ServidorCuentas()
    : ServidorCuentas(BRIMHARROW_CERT_PRUEBAS_PEM, BRIMHARROW_CERT_PRUEBAS_CLAVE) {}

ServidorCuentas::ServidorCuentas(const std::filesystem::path& certificado, const std::filesystem::path& clave)
    : http_(std::make_unique<ServidorPrueba>(std::filesystem::temp_directory_path() / "brimharrow-no-existe",
                                             certificado, clave)) {
    // Routes go in before the start, so the first request finds them and the tables do not change
    // under the server's threads.
    montar();
    http_->iniciar();
}

void ServidorCuentas::montar() {
    auto& s = http_->http();
    s.Get("/cuentas/api/galletas", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard l(candado_);
        // set_header adds and does not replace, so each entry travels as its own Set-Cookie
        // header.
        for (const auto& g : galletas_)
            res.set_header("Set-Cookie", g);
        res.set_content("{}", "application/json");
    });
    s.Get("/cuentas/api/lista", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"([{"ok":true}])", "application/json");
    });
    s.Get("/cuentas/api/hondo", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true,"d":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}",
                        "application/json");
    });
    montarCuentas(s, estado_);
    // Before the answer goes out, so that a client that has it also finds its request here.
    s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        Pedido p{req.method, req.path, {}, req.body};
        // An absent header leaves no key, which keeps it distinct from an empty one.
        for (const char* c : {"Origin", "Content-Type", "x-csrf", "Cookie"})
            if (req.has_header(c)) p.cabeceras[c] = req.get_header_value(c);
        std::lock_guard l(candado_);
        pedidos_.push_back(std::move(p));
    });
}

std::string ServidorCuentas::base() const {
    return http_->url() + "/cuentas";
}

void ServidorCuentas::galletas(std::vector<std::string> setCookie) {
    std::lock_guard l(candado_);
    galletas_ = std::move(setCookie);
}

std::vector<Pedido> ServidorCuentas::pedidos() const {
    std::lock_guard l(candado_);
    return pedidos_;
}

std::shared_ptr<Cuentas> clienteDe(const std::string& base, const std::filesystem::path& archivo) {
    ConfiguracionCuentas c;
    c.base = base;
    c.archivo = archivo;
    c.huella = BRIMHARROW_HUELLA_PRUEBAS;
    return Cuentas::crear(std::move(c));
}

unsigned permisos(const std::filesystem::path& archivo) {
    struct stat st {};
    if (::stat(archivo.c_str(), &st) != 0) return 01000; // no file: never a valid mode
    // Drops the file type: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

} // namespace brimharrow::prueba
