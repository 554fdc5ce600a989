/*
 * Serves a small account API over httplib, with its users, sessions, CSRF tokens and Google codes
 * held in memory in one EstadoCuentas. A client first calls GET /sesion, which issues the CSRF
 * cookie that the POST routes demand. A password or a Google code then opens a session, a pending
 * second factor is cleared by its code, and a complete session can ask for the launch permission.
 * Handlers share the state through candado_, which is not recursive, so they call the helper
 * lambdas that lock it only outside their own locked blocks.
 */
#include "cuentas_prueba/cuentas_prueba.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace brimharrow {

namespace {

// Padded base64 takes 4 characters for each started group of 3 bytes, so 32 bytes give 44.
// EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
std::string base64(const unsigned char* datos, std::size_t n) {
    std::string r(4 * ((n + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), datos, static_cast<int>(n));
    return r;
}

// The alphabet that fits in cookies and query strings without escaping. Dropping the padding
// leaves 43 characters for 32 bytes and 32 characters for 24 bytes.
std::string base64url(const unsigned char* datos, std::size_t n) {
    std::string r = base64(datos, n);
    std::replace(r.begin(), r.end(), '+', '-');
    std::replace(r.begin(), r.end(), '/', '_');
    r.erase(std::remove(r.begin(), r.end(), '='), r.end());
    return r;
}

std::string aleatorio(std::size_t n, bool url) {
    std::string bytes(n, '\0');
    // Any result but 1 means the buffer can't be used as random, so no token is made from it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("sin bytes aleatorios");
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return url ? base64url(p, n) : base64(p, n);
}

// The S256 challenge of PKCE: SHA-256 of the verifier's text, then base64url. The digest has 32
// bytes, so the result has 43 characters, the length that /google/auth demands.
std::string desafioDe(const std::string& verificador) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(verificador.data(), verificador.size(), d, &n, EVP_sha256(), nullptr);
    return base64url(d, n);
}

std::map<std::string, std::string> cookiesDe(const httplib::Request& req) {
    std::map<std::string, std::string> r;
    const std::string cabecera = req.get_header_value("Cookie");
    // A view into `cabecera`, which must therefore outlive the loop. For "csrf=a; sesion=b" the
    // first round takes "csrf=a" and leaves " sesion=b", whose leading space is dropped in the
    // next.
    std::string_view h = cabecera;
    while (!h.empty()) {
        auto fin = h.find(';');
        std::string_view par = h.substr(0, fin);
        h = fin == std::string_view::npos ? std::string_view() : h.substr(fin + 1);
        while (par.starts_with(' '))
            par.remove_prefix(1);
        auto igual = par.find('=');
        // Splits at the first '=', so a value may contain more of them. A piece without '=' is
        // skipped, and emplace keeps the first value when a name is repeated.
        if (igual != std::string_view::npos) r.emplace(par.substr(0, igual), par.substr(igual + 1));
    }
    return r;
}

std::optional<std::string> cookie(const httplib::Request& req, const std::string& nombre) {
    auto c = cookiesDe(req);
    auto it = c.find(nombre);
    if (it == c.end()) return std::nullopt;
    return it->second;
}

bool segura(const httplib::Request& req) {
    return req.ssl != nullptr;
}

// Attributes a real server would give: the session cookie out of reach of page scripts, both only
// over TLS when the server speaks it, and not sent with cross-site requests.
void ponerCookie(httplib::Response& res, const httplib::Request& req, const std::string& nombre,
                 const std::string& valor, bool soloHttp, bool borrar = false) {
    // `soloHttp` picks two attributes together. The CSRF cookie is set without HttpOnly because
    // the page has to read it and copy it into "x-csrf".
    std::string c = nombre + "=" + valor + "; Path=/; SameSite=" + (soloHttp ? "Lax" : "Strict");
    if (soloHttp) c += "; HttpOnly";
    if (segura(req)) c += "; Secure";
    // Max-Age=0 makes the browser drop the cookie at once.
    if (borrar) c += "; Max-Age=0";
    res.set_header("Set-Cookie", c);
}

void responder(httplib::Response& res, int estado, const json& cuerpo) {
    res.status = estado;
    res.set_content(cuerpo.dump(), "application/json");
}

std::optional<json> cuerpoDe(const httplib::Request& req) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which is not an
    // object, so it ends as nullopt just like an array or a bare number.
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

// A missing key and a value that is not a string both read as "", so callers can't tell them from
// an empty text and must reject "" where it matters.
std::string textoDe(const json& j, const char* clave) {
    auto it = j.find(clave);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "http://127.0.0.1:<port>" and nothing more: the page never sends the browser anywhere else.
bool vueltaLocal(const std::string& v) {
    constexpr std::string_view prefijo = "http://127.0.0.1:";
    // Leaves room for one to five characters after the prefix. As they must all be digits, no
    // path, query or user part can follow, and the caller can append "/?" directly.
    if (!v.starts_with(prefijo) || v.size() == prefijo.size() || v.size() > prefijo.size() + 5) return false;
    return std::all_of(v.begin() + prefijo.size(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string codificar(const std::string& s) {
    return httplib::detail::encode_query_param(s);
}

} // namespace

// Cuts at the first two colons only: "a:b:1:2" gives user "a", password "b" and code "1:2". An
// empty user or password is refused, and so is "a:b:", where the second colon promises a code that
// isn't there.
std::optional<UsuarioPrueba> usuarioDeTexto(std::string_view texto, std::string cuenta) {
    auto p1 = texto.find(':');
    if (p1 == std::string_view::npos || p1 == 0) return std::nullopt;
    std::string_view resto = texto.substr(p1 + 1);
    auto p2 = resto.find(':');
    UsuarioPrueba u{std::string(texto.substr(0, p1)), std::string(resto.substr(0, p2)), std::move(cuenta), "",
                    false};
    if (p2 != std::string_view::npos) u.segundoFactor = resto.substr(p2 + 1);
    if (u.clave.empty() || (p2 != std::string_view::npos && u.segundoFactor.empty())) return std::nullopt;
    return u;
}

EstadoCuentas::EstadoCuentas(std::vector<UsuarioPrueba> usuarios) : usuarios_(std::move(usuarios)) {}

// One user for each way in: password alone, password plus second factor, and Google. The Google
// user has an empty password, which /entrar refuses whatever the client sends.
std::vector<UsuarioPrueba> EstadoCuentas::usuariosDePrueba() {
    return {
        {"prueba@brimharrow.test", "brimharrow-prueba", "jugador-1", "", false},
        {"dos@brimharrow.test", "brimharrow-prueba", "jugador-2", "123456", false},
        {"google@brimharrow.test", "", "jugador-google", "", true},
    };
}

void EstadoCuentas::negarGoogle(bool valor) {
    std::lock_guard l(candado_);
    negarGoogle_ = valor;
}

// nullopt brings back the random permissions. An empty text does the same, since the permission
// route treats it as not set.
void EstadoCuentas::permisoFijo(std::optional<std::string> permiso) {
    std::lock_guard l(candado_);
    permisoFijo_ = std::move(permiso);
}

// Counts the entries still in the map. They leave it on /salir or when the same client signs in
// again; nothing expires by time.
int EstadoCuentas::sesiones() const {
    std::lock_guard l(candado_);
    return static_cast<int>(sesiones_.size());
}

int EstadoCuentas::permisos() const {
    std::lock_guard l(candado_);
    return permisos_;
}

void montarCuentas(httplib::Server& http, EstadoCuentas& estado, const std::string& prefijo) {
    const std::string api = prefijo + "/api";
    // The handlers stay in `http` after this function returns, so they copy this pointer and the
    // helper lambdas instead of referring to locals.
    EstadoCuentas* e = &estado;

    // The signed-in session of a request, if any.
    auto sesionDe =
        [e](const httplib::Request& req) -> std::optional<std::pair<std::string, EstadoCuentas::Sesion>> {
        auto token = cookie(req, "sesion");
        if (!token) return std::nullopt;
        std::lock_guard l(e->candado_);
        auto it = e->sesiones_.find(*token);
        if (it == e->sesiones_.end()) return std::nullopt;
        // Returns a copy of token and session, usable without the lock. Changes to it don't reach
        // the map; a handler that wants to alter the session must look it up again by its token.
        return *it;
    };
    auto usuario = [e](const std::string& correo) -> std::optional<UsuarioPrueba> {
        std::lock_guard l(e->candado_);
        for (const auto& u : e->usuarios_)
            if (u.correo == correo) return u;
        return std::nullopt;
    };
    // A session cookie replaces any earlier one of the same client (no session fixation).
    auto abrirSesion = [e](const httplib::Request& req, httplib::Response& res, const UsuarioPrueba& u) {
        std::string token = aleatorio(32, true);
        {
            std::lock_guard l(e->candado_);
            if (auto viejo = cookie(req, "sesion")) e->sesiones_.erase(*viejo);
            // The session exists from here on even when a second factor is pending; the flag is
            // what holds back the launch permission.
            e->sesiones_[token] = {u.correo, !u.segundoFactor.empty()};
        }
        ponerCookie(res, req, "sesion", token, true);
    };
    // Every POST: same origin, and "x-csrf" equal to the CSRF cookie this server issued.
    auto conCsrf = [e](auto manejador) {
        return [e, manejador](const httplib::Request& req, httplib::Response& res) {
            std::string origen =
                std::string(segura(req) ? "https" : "http") + "://" + req.get_header_value("Host");
            auto galleta = cookie(req, "csrf");
            bool emitido = false;
            if (galleta) {
                std::lock_guard l(e->candado_);
                // A cookie that equals the header is not enough: the token must also be one this
                // object issued, so one kept from an earlier run is refused.
                emitido = e->csrf_.count(*galleta) > 0;
            }
            if (req.get_header_value("Origin") != origen || !galleta || !emitido ||
                req.get_header_value("x-csrf") != *galleta)
                return responder(res, 403, {{"ok", false}, {"error", "csrf"}});
            auto cuerpo = cuerpoDe(req);
            // The comparison is exact, so a type with a charset parameter gets 400 too.
            if (!cuerpo || req.get_header_value("Content-Type") != "application/json")
                return responder(res, 400, {{"ok", false}, {"error", "peticion"}});
            manejador(req, res, *cuerpo);
        };
    };

    http.Get(api + "/sesion", [e, sesionDe, usuario](const httplib::Request& req, httplib::Response& res) {
        auto galleta = cookie(req, "csrf");
        bool emitido = false;
        if (galleta) {
            std::lock_guard l(e->candado_);
            emitido = e->csrf_.count(*galleta) > 0;
        }
        // Issues a token when the cookie is missing or unknown here, as after a restart. A known
        // one is kept, so several tabs of one browser go on sharing it.
        if (!emitido) {
            std::string token = aleatorio(32, true);
            {
                std::lock_guard l(e->candado_);
                e->csrf_.insert(token);
            }
            ponerCookie(res, req, "csrf", token, false);
        }
        json r = {{"conectado", false}};
        if (auto s = sesionDe(req)) {
            auto u = usuario(s->second.correo);
            r = {{"conectado", true},
                 {"correo", s->second.correo},
                 {"cuenta", u ? u->cuenta : ""},
                 {"falta_2fa", s->second.falta2fa}};
        }
        responder(res, 200, r);
    });

    http.Post(api + "/entrar", conCsrf([usuario, abrirSesion](const httplib::Request& req,
                                                              httplib::Response& res, const json& cuerpo) {
                  auto u = usuario(textoDe(cuerpo, "correo"));
                  // The check for an empty password comes first because a body without "clave"
                  // also reads as "", which would otherwise equal the Google user's password. An
                  // unknown user gets the same answer as a wrong password.
                  if (!u || u->clave.empty() || u->clave != textoDe(cuerpo, "clave"))
                      return responder(res, 401, {{"ok", false}, {"error", "credenciales"}});
                  abrirSesion(req, res, *u);
                  responder(res, 200,
                            {{"ok", true}, {"cuenta", u->cuenta}, {"falta_2fa", !u->segundoFactor.empty()}});
              }));

    http.Post(api + "/entrar/codigo",
              conCsrf([e, sesionDe, usuario](const httplib::Request& req, httplib::Response& res,
                                             const json& cuerpo) {
                  auto s = sesionDe(req);
                  if (!s) return responder(res, 401, {{"ok", false}, {"error", "sesion"}});
                  auto u = usuario(s->second.correo);
                  if (!u) return responder(res, 401, {{"ok", false}, {"error", "sesion"}});
                  // The code is compared only while it is pending, so repeating the call on a
                  // complete session succeeds. A pending session has a user with a non-empty code,
                  // so a body without "codigo" doesn't match.
                  if (s->second.falta2fa && textoDe(cuerpo, "codigo") != u->segundoFactor)
                      return responder(res, 403, {{"ok", false}, {"error", "codigo"}, {"falta_2fa", true}});
                  {
                      std::lock_guard l(e->candado_);
                      // Looks the session up again because `s` is a copy and a /salir on another
                      // thread may have erased the entry since.
                      if (auto it = e->sesiones_.find(s->first); it != e->sesiones_.end())
                          it->second.falta2fa = false;
                  }
                  responder(res, 200, {{"ok", true}, {"cuenta", u->cuenta}});
              }));

    http.Post(api + "/entrar/google", conCsrf([e, abrirSesion](const httplib::Request& req,
                                                               httplib::Response& res, const json& cuerpo) {
                  std::optional<EstadoCuentas::CodigoGoogle> codigo;
                  std::optional<UsuarioPrueba> u;
                  {
                      std::lock_guard l(e->candado_);
                      // A code is good for one attempt, right or wrong.
                      if (auto it = e->codigos_.find(textoDe(cuerpo, "codigo")); it != e->codigos_.end()) {
                          codigo = it->second;
                          e->codigos_.erase(it);
                      }
                      // Reads the users directly, as the `usuario` helper would lock the mutex a
                      // second time. With several Google users the last one wins.
                      for (const auto& x : e->usuarios_)
                          if (x.google) u = x;
                  }
                  // The code counts only with the same return address it was issued for and with
                  // the verifier whose hash is the stored challenge. Both are compared after the
                  // code was erased.
                  if (!codigo || !u || codigo->vuelta != textoDe(cuerpo, "vuelta") ||
                      codigo->desafio != desafioDe(textoDe(cuerpo, "verificador")))
                      return responder(res, 400, {{"ok", false}, {"error", "google"}});
                  abrirSesion(req, res, *u);
                  responder(res, 200, {{"ok", true}, {"cuenta", u->cuenta}, {"falta_2fa", false}});
              }));

    // Signing out without a session also answers ok, and the browser is told to drop the cookie in
    // either case.
    http.Post(api + "/salir", conCsrf([e](const httplib::Request& req, httplib::Response& res, const json&) {
                  if (auto token = cookie(req, "sesion")) {
                      std::lock_guard l(e->candado_);
                      e->sesiones_.erase(*token);
                  }
                  ponerCookie(res, req, "sesion", "", true, true);
                  responder(res, 200, {{"ok", true}});
              }));

    http.Post(api + "/lanzador/permiso",
              conCsrf([e, sesionDe, usuario](const httplib::Request& req, httplib::Response& res,
                                             const json& cuerpo) {
                  auto s = sesionDe(req);
                  auto u = s ? usuario(s->second.correo) : std::nullopt;
                  // Covers both a missing session and a session whose user is not found, so `s`
                  // surely holds a value in the next line.
                  if (!u) return responder(res, 401, {{"ok", false}, {"error", "sesion"}});
                  if (s->second.falta2fa) return responder(res, 403, {{"ok", false}, {"falta_2fa", true}});
                  if (textoDe(cuerpo, "plataforma") != "mac")
                      return responder(res, 400, {{"ok", false}, {"error", "plataforma"}});
                  std::string permiso;
                  {
                      std::lock_guard l(e->candado_);
                      // Counted after every check has passed, so refused requests don't show in
                      // permisos().
                      ++e->permisos_;
                      permiso = e->permisoFijo_.value_or("");
                  }
                  if (permiso.empty()) permiso = aleatorio(32, false);
                  responder(res, 200, {{"ok", true}, {"permiso", permiso}, {"cuenta", u->cuenta}});
              }));

    // Stands in for Google's authorization page: the player "consents" at once and the browser goes
    // back to the launcher's loopback listener with a code (or with access_denied).
    http.Get("/google/auth", [e](const httplib::Request& req, httplib::Response& res) {
        const std::string vuelta = req.get_param_value("redirect_uri");
        const std::string desafio = req.get_param_value("code_challenge");
        const std::string estadoOAuth = req.get_param_value("state");
        // The length 43 is that of a base64url SHA-256 digest without padding. An empty state is
        // refused because the launcher gets it back in the redirect.
        if (!vueltaLocal(vuelta) || req.get_param_value("client_id").empty() ||
            req.get_param_value("response_type") != "code" ||
            req.get_param_value("code_challenge_method") != "S256" || desafio.size() != 43 ||
            estadoOAuth.empty()) {
            res.status = 400;
            res.set_content("solicitud no válida\n", "text/plain; charset=utf-8");
            return;
        }
        std::string destino = vuelta + "/?";
        bool negar = false;
        {
            std::lock_guard l(e->candado_);
            negar = e->negarGoogle_;
        }
        if (negar) {
            destino += "error=access_denied";
        } else {
            std::string codigo = aleatorio(24, true);
            {
                std::lock_guard l(e->candado_);
                // Stored before the redirect is sent, so the code is already known when the client
                // brings it to /entrar/google.
                e->codigos_[codigo] = {desafio, vuelta};
            }
            destino += "code=" + codificar(codigo);
        }
        destino += "&state=" + codificar(estadoOAuth);
        res.set_redirect(destino, 302);
    });
}

} // namespace brimharrow
