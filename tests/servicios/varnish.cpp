/*
 * Runs varnishd on a free local port with the VCL text it is given, and reads its counters through
 * varnishstat. Both programs are given the same working directory, trabajo_, which is how
 * varnishstat finds this instance.
 */
#include "servicios/varnish.hpp"

#include <regex>
#include <stdexcept>

#include "apoyo/carpeta_temporal.hpp"

namespace fs = std::filesystem;

namespace brimharrow::prueba {

Varnish::Varnish(const fs::path& carpeta, const std::string& vcl) : trabajo_(carpeta / "varnish") {
    const fs::path programa = programaDelSistema("varnishd");
    const fs::path archivo = carpeta / "cdn.vcl";
    escribir(archivo, vcl);
    servicio_ = enPuertosLibres(
        1,
        [&](const std::vector<int>& puertos) {
            // The -F option keeps varnishd in the foreground, so the process Servicio holds is the
            // one to stop. The VCL file has no port in it and serves every attempt; only -a
            // changes.
            return std::make_unique<Servicio>(
                programa,
                std::vector<std::string>{"-F", "-j", "none", "-n", trabajo_.string(), "-a",
                                         "127.0.0.1:" + std::to_string(puertos.front()), "-f",
                                         archivo.string(), "-s", "malloc,256m", "-T", "none"},
                carpeta / "salida.txt");
        },
        puertos_);
}

std::string Varnish::url() const {
    return "http://127.0.0.1:" + std::to_string(puertos_.front());
}

std::int64_t Varnish::contador(const std::string& nombre) const {
    // "MAIN.s_resp_bodybytes    12345    123.45 Response body bytes"
    const std::string s =
        correr(programaDelSistema("varnishstat"), {"-n", trabajo_.string(), "-1", "-f", nombre});
    std::smatch m;
    // The name must start a line, and group 1 is that start, so the value is group 2: the sample
    // line above gives 12345, not the 123.45 after it. The name goes into the pattern unescaped,
    // so its dot matches any character.
    if (!std::regex_search(s, m, std::regex("(^|\n)" + nombre + R"(\s+(\d+))")))
        throw std::runtime_error("varnishstat has no " + nombre + ": " + s);
    return std::stoll(m[2]);
}

} // namespace brimharrow::prueba
