#include "accounts/api.hpp"

#include "accounts/cuentas.hpp"

#include <algorithm>

#include "net/conexion.hpp"

using nlohmann::json;

namespace brimharrow {

namespace {

// An account answer is a small JSON object; a larger body ends the transfer (no answer). Returning
// 0 is libcurl's way to stop: nothing may be thrown through its callback.
constexpr std::size_t limiteRespuesta = 1u << 20;

std::size_t alRecibir(char* datos, std::size_t, std::size_t n, void* cuerpo) {
    auto* s = static_cast<std::string*>(cuerpo);
    if (s->size() + n > limiteRespuesta) return 0;
    try {
        s->append(datos, n);
    } catch (...) {
        return 0;
    }
    return n;
}

int alAvanzar(void* parar, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(parar)->stop_requested() ? 1 : 0;
}

// Header lines are built from cookie values; refuse anything that could end the line.
bool valorDeCabecera(std::string_view v) {
    return std::none_of(v.begin(), v.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

struct Cabeceras {
    curl_slist* lista = nullptr;
    ~Cabeceras() { curl_slist_free_all(lista); }
    void poner(const std::string& linea) {
        if (curl_slist* n = curl_slist_append(lista, linea.c_str())) lista = n;
    }
};

} // namespace

// How deep an answer may nest (the outermost object is the first level).
constexpr int nivelesRespuesta = 32;

bool metodoPermitido(std::string_view metodo) {
    return metodo == "GET" || metodo == "POST";
}

bool rutaPermitida(std::string_view ruta) {
    constexpr std::string_view prefijo = "/api/";
    if (!ruta.starts_with(prefijo) || ruta.size() == prefijo.size()) return false;
    bool caracteres = std::all_of(ruta.begin() + prefijo.size(), ruta.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-';
    });
    return caracteres && ruta.find("//") == std::string_view::npos;
}

Respuesta Cuentas::api(const std::string& metodo, const std::string& ruta, const std::optional<json>& cuerpo,
                       std::stop_token parar) {
    if (!metodoPermitido(metodo) || !rutaPermitida(ruta)) return {400, std::nullopt};
    try {
        if (!tokenCsrf()) {
            // Until the server has set its CSRF cookie, calls go one at a time: two at once would each
            // get a cookie of their own, and a POST could send one token in "x-csrf" while the other
            // had replaced it in the cookie store.
            std::lock_guard l(sinToken_);
            if (!tokenCsrf()) {
                // The server sets its CSRF cookie on the session route; a POST needs it for "x-csrf".
                if (metodo == "POST") pedir("GET", "/api/sesion", std::nullopt, parar);
                if (parar.stop_requested()) return {0, std::nullopt};
                return pedir(metodo, ruta, cuerpo, parar);
            }
        }
        return pedir(metodo, ruta, cuerpo, parar);
    } catch (...) {
        return {0, std::nullopt};
    }
}

AjustesConexion Cuentas::ajustesConexion() const {
    AjustesConexion a;
    a.confianza.huella = &config_.huella;
    // Only the base's own scheme, so the pin cannot be side-stepped by another.
    a.protocolos = segura_ ? "https" : "http";
    a.conectar = a.ocioso = config_.ocioso;
    a.total = config_.plazo;
    if (config_.proxies) a.camino = config_.proxies->para(config_.base);
    return a;
}

Respuesta Cuentas::pedir(const std::string& metodo, const std::string& ruta,
                         const std::optional<json>& cuerpo, std::stop_token parar) {
    CURLSH* share = sesion();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> manija(curl_easy_init(), &curl_easy_cleanup);
    CURL* e = manija.get();
    if (!e) return {0, std::nullopt};
    const std::string url = config_.base + ruta;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    configurarConexion(e, ajustesConexion());
    // libcurl asks at least once a second while the request lasts; a non-zero answer ends it.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &alAvanzar);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &parar);
    // The cookie store of this client: sent with every request, filled by every response.
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");

    std::string recibido;
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &alRecibir);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &recibido);

    Cabeceras cabeceras;
    std::string enviado;
    if (metodo == "POST") {
        cabeceras.poner("Origin: " + origen_);
        cabeceras.poner("Content-Type: application/json");
        if (auto token = tokenCsrf(); token && valorDeCabecera(*token)) cabeceras.poner("x-csrf: " + *token);
        cabeceras.poner("Expect:");
        try {
            enviado = (cuerpo && cuerpo->is_object() ? *cuerpo : json::object()).dump();
        } catch (const json::exception&) {
            enviado = "{}";
        }
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(enviado.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, enviado.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, cabeceras.lista);
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    if (curl_easy_perform(e) != CURLE_OK) return {0, std::nullopt};
    long estado = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &estado);
    if (estado == 0) return {0, std::nullopt};
    guardarSesion();
    Respuesta r{estado, std::nullopt};
    // The API's answers are shallow. One nested deeper than a few dozen levels is not an answer: its
    // deep parts are dropped while it is read (copying or writing them out would recurse once per
    // level, past the stack), and so is the rest of it.
    bool hondo = false;
    const auto acotar = [&hondo](int profundidad, json::parse_event_t evento, json&) {
        if ((evento == json::parse_event_t::object_start || evento == json::parse_event_t::array_start) &&
            profundidad >= nivelesRespuesta) {
            hondo = true;
            return false;
        }
        return true;
    };
    json d = json::parse(recibido, acotar, false);
    if (d.is_object() && !hondo) r.d = std::move(d);
    return r;
}

} // namespace brimharrow
