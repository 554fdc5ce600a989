#include "net/servidor.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "configuracion.hpp"

namespace brimharrow {

bool urlAbsoluta(const std::string& texto) {
    CURLU* u = curl_url();
    bool ok = curl_url_set(u, CURLUPART_URL, texto.c_str(), 0) == CURLUE_OK;
    char* esquema = nullptr;
    char* host = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    ok = ok && (std::string(esquema) == "https" || std::string(esquema) == "http") && *host;
    curl_free(esquema);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

const std::vector<std::string>& espejosDelEntorno() {
    static const std::vector<std::string> valor = [] {
        std::vector<std::string> r;
        const char* env = std::getenv("BRIMHARROW_ESPEJOS");
        const std::string texto = env ? env : "";
        for (std::size_t i = 0; i < texto.size();) {
            const std::size_t fin = std::min(texto.find_first_of(" \t\n", i), texto.size());
            std::string url = texto.substr(i, fin - i);
            i = fin + 1;
            if (url.empty()) continue;
            if (urlAbsoluta(url))
                r.push_back(std::move(url));
            else
                std::fprintf(stderr,
                             "brimharrow: BRIMHARROW_ESPEJOS: not an absolute URL, left out: \"%s\"\n",
                             url.c_str());
        }
        return r;
    }();
    return valor;
}

const std::string& servidor() {
    // Initialising a local static runs once even with several threads calling, so later changes to
    // the environment variable have no effect.
    static const std::string valor = [] {
        const char* env = std::getenv("BRIMHARROW_SERVIDOR");
        std::string texto = env ? env : BRIMHARROW_SERVIDOR_DEFECTO;
        if (!urlAbsoluta(texto)) {
            std::fprintf(stderr, "brimharrow: BRIMHARROW_SERVIDOR is not an absolute URL: \"%s\"\n",
                         texto.c_str());
            std::exit(2);
        }
        return texto;
    }();
    return valor;
}

std::string unirUrl(std::string_view base, std::string_view relativa) {
    std::string r(base);
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    while (!relativa.empty() && relativa.front() == '/')
        relativa.remove_prefix(1);
    r += '/';
    r += relativa;
    return r;
}

} // namespace brimharrow
