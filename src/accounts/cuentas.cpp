/*
 * Keeps the account client's cookies in a libcurl share that its requests use, and mirrors the
 * signed-in session to a file. The share is made on the first call to sesion(), which loads the
 * saved cookies before handing it out. From then on the file follows the store: pedir() calls
 * guardarSesion() after an answer, and that reads the cookies back through cookiesCuentas().
 * olvidar() expires those cookies and deletes the file.
 */
#include "accounts/cuentas.hpp"

#include <ctime>
#include <memory>
#include <stdexcept>

#include "accounts/ajustes_cuentas.hpp"
#include "accounts/archivo_sesion.hpp"
#include "net/servidor.hpp"

namespace brimharrow {

namespace {

std::once_flag inicioCurl;

std::string rutaDe(const std::string& url) {
    std::string r = "/";
    CURLU* u = curl_url();
    char* p = nullptr;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &p, 0) == CURLUE_OK && *p)
        r = p;
    curl_free(p);
    curl_url_cleanup(u);
    return r;
}

bool terminaEn(const std::string& s, std::string_view fin) {
    return s.ends_with(fin);
}

// An easy handle joined to the share, for looking at and changing the cookie store.
class Manija {
  public:
    explicit Manija(CURLSH* share) : e_(curl_easy_init()) {
        if (!e_) throw std::bad_alloc();
        curl_easy_setopt(e_, CURLOPT_SHARE, share);
    }
    ~Manija() { curl_easy_cleanup(e_); }
    Manija(const Manija&) = delete;
    Manija& operator=(const Manija&) = delete;
    CURL* get() const { return e_; }
    // Takes effect at once, without a transfer; libcurl holds the share's cookie lock, through
    // bloquear(), meanwhile.
    void poner(const std::string& linea) { curl_easy_setopt(e_, CURLOPT_COOKIELIST, linea.c_str()); }

  private:
    CURL* e_;
};

} // namespace

ConfiguracionCuentas ConfiguracionCuentas::delProceso() {
    ConfiguracionCuentas c;
    c.base = AjustesCuentas::baseCuentas();
    c.archivo = AjustesCuentas::archivoSesion();
    c.huella = huellaCertificado();
    c.proxies = Proxies::delProceso();
    return c;
}

const std::shared_ptr<Cuentas>& Cuentas::compartida() {
    // Never destroyed: detached calls may still hold it while the process exits.
    static const auto* c = new std::shared_ptr<Cuentas>(crear(ConfiguracionCuentas::delProceso()));
    return *c;
}

std::shared_ptr<Cuentas> Cuentas::crear(ConfiguracionCuentas configuracion) {
    return std::shared_ptr<Cuentas>(new Cuentas(std::move(configuracion)));
}

// Members initialise in declaration order, so the class must declare config_ before the members
// derived from it, and origen_ before segura_.
Cuentas::Cuentas(ConfiguracionCuentas configuracion)
    : config_(std::move(configuracion)), origen_(AjustesCuentas::origenDe(config_.base)),
      host_(AjustesCuentas::hostDe(config_.base)), rutaBase_(rutaDe(config_.base)),
      segura_(origen_.starts_with("https://")) {
    std::call_once(inicioCurl, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Cuentas::~Cuentas() {
    // Null when sesion() never ran. The clean-up calls the lock callbacks with this object, so it
    // must run while candados_ still exists.
    if (share_) curl_share_cleanup(share_);
}

// The access kind is ignored: readers lock as exclusively as writers.
void Cuentas::bloquear(CURL*, curl_lock_data dato, curl_lock_access, void* yo) {
    static_cast<Cuentas*>(yo)->candados_.at(dato).lock();
}

void Cuentas::desbloquear(CURL*, curl_lock_data dato, void* yo) {
    static_cast<Cuentas*>(yo)->candados_.at(dato).unlock();
}

CURLSH* Cuentas::sesion() {
    std::call_once(creada_, [this] {
        CURLSH* s = curl_share_init();
        if (!s) throw std::bad_alloc();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &Cuentas::bloquear);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &Cuentas::desbloquear);
        curl_share_setopt(s, CURLSHOPT_USERDATA, this);
        // Only the cookie store is shared; every request makes its own TLS handshake, so each one
        // meets the pin.
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        // Must come after the lock callbacks are set, and takes `s` because calling sesion() from
        // inside this call_once would deadlock.
        restaurar(s);
        share_ = s;
    });
    return share_;
}

// The file holds only names and values, so each cookie comes back host-only, with path "/" and no
// expiry, whatever the server first set. Pairs that lineaCookie() refuses are skipped.
void Cuentas::restaurar(CURLSH* share) {
    auto valores = ArchivoSesion::leer(config_.archivo, origen_);
    if (!valores) return;
    Manija m(share);
    for (const auto& [nombre, valor] : *valores)
        if (auto linea = lineaCookie(nombre, valor, host_, segura_)) m.poner(*linea);
}

std::vector<Cookie> Cuentas::cookiesCuentas() {
    std::vector<Cookie> r;
    Manija m(sesion());
    curl_slist* lista = nullptr;
    if (curl_easy_getinfo(m.get(), CURLINFO_COOKIELIST, &lista) != CURLE_OK) return r;
    // The engine lists removed cookies until its next clean-up, with their expiry in the past.
    const auto ahora = static_cast<std::int64_t>(std::time(nullptr));
    // With rutaBase_ "/cuentas", a cookie for path "/" is kept and one for "/otra" is left out.
    for (curl_slist* p = lista; p; p = p->next)
        if (auto c = leerCookie(p->data); c && seEnvia(*c, host_, rutaBase_, segura_, ahora))
            r.push_back(std::move(*c));
    curl_slist_free_all(lista);
    return r;
}

std::optional<std::string> Cuentas::tokenCsrf() {
    for (const auto& c : cookiesCuentas())
        if (c.nombre == "csrf" || c.nombre == "__Host-csrf") return c.valor;
    return std::nullopt;
}

// A CSRF cookie alone is not worth keeping: with "sesion" and "csrf" both are written, but once
// "sesion" is gone or empty the file is deleted. Matching by ending also accepts prefixed names
// such as "__Host-sesion".
void Cuentas::guardarSesion() {
    ArchivoSesion::Valores valores;
    bool haySesion = false;
    for (const auto& c : cookiesCuentas()) {
        if (c.valor.empty() || !(terminaEn(c.nombre, "sesion") || terminaEn(c.nombre, "csrf"))) continue;
        valores[c.nombre] = c.valor;
        haySesion |= terminaEn(c.nombre, "sesion");
    }
    if (!haySesion) {
        ArchivoSesion::borrar(config_.archivo);
        return;
    }
    ArchivoSesion::escribir(config_.archivo, origen_, valores);
}

void Cuentas::olvidar() {
    // These are copies, so the store can change while they are walked. The CSRF cookie goes too,
    // so the next api() call starts without a token.
    auto cookies = cookiesCuentas();
    Manija m(sesion());
    for (const auto& c : cookies)
        m.poner(lineaCaducada(c));
    ArchivoSesion::borrar(config_.archivo);
}

} // namespace brimharrow
