/*
 * Settles the account API's base URL, the origin derived from it and the session file's path, from
 * environment variables or defaults. The base variable has to pass resolverBase(), while the
 * session path is taken unchecked. origenCuentas() calls baseCuentas(), so its first use fixes
 * both values. URLs are taken apart by partes(), which wraps libcurl's parser.
 */
#include "accounts/ajustes_cuentas.hpp"

#include <curl/curl.h>

#include <cstdlib>

#include "net/servidor.hpp"
#include "platform/plataforma.hpp"

namespace brimharrow::AjustesCuentas {

namespace {

struct PartesUrl {
    std::string esquema, host, puerto;
};

// libcurl's URL parser; none when the text is not an absolute URL with a host.
std::optional<PartesUrl> partes(const std::string& texto) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<PartesUrl> r;
    // All three start null because the && chain stops at the first failure and curl_free() accepts
    // null. The strings belong to libcurl, so they are copied into r before being freed.
    char* esquema = nullptr;
    char* host = nullptr;
    char* puerto = nullptr;
    if (curl_url_set(u, CURLUPART_URL, texto.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && *host) {
        r = PartesUrl{esquema, host, ""};
        // Without CURLU_DEFAULT_PORT only a port written in the URL comes back.
        if (curl_url_get(u, CURLUPART_PORT, &puerto, 0) == CURLUE_OK) r->puerto = puerto;
    }
    curl_free(esquema);
    curl_free(host);
    curl_free(puerto);
    curl_url_cleanup(u);
    return r;
}

// The scheme exactly as written: the parser would accept "HTTPS" and hand back "https".
std::string esquemaEscrito(const std::string& texto) {
    auto fin = texto.find("://");
    return fin == std::string::npos ? std::string() : texto.substr(0, fin);
}

} // namespace

std::string resolverBase(const std::optional<std::string>& variable, const std::string& servidor) {
    if (variable) {
        if (auto p = partes(*variable)) {
            const std::string esquema = esquemaEscrito(*variable);
            if (esquema == "https" || (esquema == "http" && p->host == "127.0.0.1")) return *variable;
        }
    }
    return unirUrl(servidor, "cuentas");
}

std::string origenDe(const std::string& url) {
    auto p = partes(url);
    if (!p) return {};
    std::string r = p->esquema + "://" + p->host;
    if (!p->puerto.empty()) r += ":" + p->puerto;
    return r;
}

std::string hostDe(const std::string& url) {
    auto p = partes(url);
    return p ? p->host : std::string();
}

const std::string& baseCuentas() {
    static const std::string valor = [] {
        const char* v = std::getenv("BRIMHARROW_CUENTAS");
        return resolverBase(v ? std::optional<std::string>(v) : std::nullopt, servidor());
    }();
    return valor;
}

const std::string& origenCuentas() {
    static const std::string valor = origenDe(baseCuentas());
    return valor;
}

const std::filesystem::path& archivoSesion() {
    static const std::filesystem::path valor = [] {
        if (const char* v = std::getenv("BRIMHARROW_SESION")) return std::filesystem::path(v);
        return plataforma::carpetaSoporte() / "Brimharrow Lanzador" / "sesion.json";
    }();
    return valor;
}

} // namespace brimharrow::AjustesCuentas
