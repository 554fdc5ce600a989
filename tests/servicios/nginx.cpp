/*
 * Starts nginx on free local ports with a configuration written into the test's folder, and turns
 * its access log into records. The main configuration is fixed and includes a second file, which
 * the caller's function produces once the ports are known; enPuertosLibres drives that step and
 * repeats it when nginx does not answer.
 */
#include "servicios/nginx.hpp"

#include <unistd.h>

#include <regex>
#include <sstream>
#include <stdexcept>

#include "apoyo/carpeta_temporal.hpp"

namespace fs = std::filesystem;

namespace brimharrow::prueba {

// The foreground mode (daemon off) matters: the process started must stay nginx's master, since
// Servicio watches and stops that very process.
Nginx::Nginx(const fs::path& carpeta, int cuantos,
             const std::function<std::string(const std::vector<int>& puertos)>& http) {
    const fs::path programa = programaDelSistema("nginx");
    const fs::path tmp = carpeta / "tmp";
    fs::create_directories(tmp);
    const std::string c = carpeta.string();
    // Everything nginx would write under /var (its build's defaults) goes to the test's folder.
    const std::string principal = "daemon off;\n"
                                  "worker_processes 1;\n"
                                  "pid " +
                                  c +
                                  "/nginx.pid;\n"
                                  "lock_file " +
                                  c +
                                  "/nginx.lock;\n"
                                  "error_log " +
                                  c + "/error.log notice;\n" + (::geteuid() == 0 ? "user root;\n" : "") +
                                  "events { worker_connections 256; }\n"
                                  "http {\n"
                                  "    client_body_temp_path " +
                                  tmp.string() +
                                  "/cuerpo;\n"
                                  "    proxy_temp_path " +
                                  tmp.string() +
                                  "/proxy;\n"
                                  "    fastcgi_temp_path " +
                                  tmp.string() +
                                  "/fastcgi;\n"
                                  "    uwsgi_temp_path " +
                                  tmp.string() +
                                  "/uwsgi;\n"
                                  "    scgi_temp_path " +
                                  tmp.string() +
                                  "/scgi;\n"
                                  "    include " +
                                  c +
                                  "/http.conf;\n"
                                  "}\n";
    // Written once, before any start, because no port appears in it; the ports are only in the
    // included http.conf.
    escribir(carpeta / "nginx.conf", principal);
    servicio_ = enPuertosLibres(
        cuantos,
        [&](const std::vector<int>& puertos) {
            // Written again on every attempt, as each one has other ports, and always before nginx
            // starts and reads it.
            escribir(carpeta / "http.conf", http(puertos));
            // The -e option names the error log for the time before nginx has read its
            // configuration, when it would otherwise open its build's default.
            return std::make_unique<Servicio>(
                programa, std::vector<std::string>{"-p", c, "-c", c + "/nginx.conf", "-e", c + "/error.log"},
                carpeta / "salida.txt");
        },
        puertos_);
}

// The first port is also the one enPuertosLibres waited on, so it has answered HTTP by the time
// this can be called.
std::string Nginx::url() const {
    return "http://127.0.0.1:" + std::to_string(puertos_.front());
}

std::vector<Acceso> accesos(const fs::path& registro) {
    static const std::regex linea(R"(^\S+ \[[^\]]*\] "(\S+) (\S+)[^"]*" (\d{3}) (\d+)(?: (\S+))?$)");
    std::vector<Acceso> r;
    std::stringstream s(leer(registro));
    for (std::string l; std::getline(s, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, linea))
            throw std::runtime_error("an access log line of another format: " + l);
        // Where the line has no cache field, m[5] did not take part in the match and converts to
        // "".
        r.push_back({m[1], m[2], std::stoi(m[3]), std::stoll(m[4]), m[5]});
    }
    return r;
}

} // namespace brimharrow::prueba
