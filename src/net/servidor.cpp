/*
 * Settles which release server base address the program uses and joins paths onto it. The address
 * is checked with libcurl's URL parser once, before any caller receives it.
 */
#include "net/servidor.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

#include "configuracion.hpp"

namespace brimharrow {

namespace {
// True for an absolute http or https URL with a host, as libcurl's parser reads it.
bool urlAbsoluta(const std::string& texto) {
    CURLU* u = curl_url();
    bool ok = curl_url_set(u, CURLUPART_URL, texto.c_str(), 0) == CURLUE_OK;
    char* esquema = nullptr;
    char* host = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    // The && chain stops at the first failure, so both strings are read only once libcurl has
    // filled them.
    ok = ok && (std::string(esquema) == "https" || std::string(esquema) == "http") && *host;
    curl_free(esquema);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}
} // namespace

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
