#include "shell/comandos.hpp"

#include <utility>
#include <vector>

#include "gamesettings/pantalla_del_juego.hpp"
#include "net/servidor.hpp"
#include "shell/pagina.hpp"

namespace brimharrow {

namespace {

using nlohmann::json;

// Whether objects and arrays nest deeper than `niveles` in `valor` (itself the first level). A walk
// with a list of its own, not a recursion: the value may be nested as deep as its text is long.
bool masHondoQue(const json& valor, std::size_t niveles) {
    std::vector<std::pair<const json*, std::size_t>> pendientes{{&valor, 1}};
    while (!pendientes.empty()) {
        const auto [v, nivel] = pendientes.back();
        pendientes.pop_back();
        if (!v->is_structured()) continue;
        if (nivel > niveles) return true;
        for (const auto& hijo : *v)
            pendientes.emplace_back(&hijo, nivel + 1);
    }
    return false;
}

const json* campo(const json& c, const char* clave) {
    auto it = c.find(clave);
    return it == c.end() ? nullptr : &*it;
}

const std::string* texto(const json& c, const char* clave) {
    const json* v = campo(c, clave);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Each command's keys, read and checked; a command with none has nothing to read.
template <class C> std::optional<C> leer(const json&) {
    return C{};
}

template <> std::optional<comando::Inicio> leer(const json& c) {
    const auto* modo = texto(c, "modo");
    if (!modo || (*modo != PantallaDelJuego::completa && *modo != PantallaDelJuego::ventana))
        return std::nullopt;
    return comando::Inicio{*modo};
}

template <> std::optional<comando::Api> leer(const json& c) {
    auto llamada = llamadaApi(c);
    if (!llamada) return std::nullopt;
    return comando::Api{std::move(*llamada)};
}

template <> std::optional<comando::Google> leer(const json& c) {
    const auto* cliente = texto(c, "cliente");
    if (!cliente) return std::nullopt;
    return comando::Google{*cliente};
}

template <> std::optional<comando::Limite> leer(const json& c) {
    const json* bytes = campo(c, "bytes");
    if (!bytes || !bytes->is_number_integer()) return std::nullopt;
    // Read signed: an unsigned value past the range reads as negative, and is refused as such.
    const auto valor = bytes->is_number_unsigned() && bytes->get<std::uint64_t>() > INT64_MAX
                           ? std::int64_t{-1}
                           : bytes->get<std::int64_t>();
    if (valor < 0 || valor > comando::Limite::maximo) return std::nullopt;
    return comando::Limite{valor};
}

template <> std::optional<comando::Enlace> leer(const json& c) {
    // The rule of a link followed in the window: only a web address leaves, for the player's browser.
    const auto* url = texto(c, "url");
    if (!url || pagina::destinoDe(*url) != pagina::Destino::navegador) return std::nullopt;
    return comando::Enlace{*url};
}

template <> std::optional<comando::Espejo> leer(const json& c) {
    const auto* url = texto(c, "url");
    if (!url || (!url->empty() && !direccionDeEspejo(*url))) return std::nullopt;
    return comando::Espejo{*url};
}

template <> std::optional<comando::ProxyElegido> leer(const json& c) {
    const auto* modo = texto(c, "modo");
    if (!modo) return std::nullopt;
    comando::ProxyElegido p;
    if (*modo == "sistema" || *modo == "ninguno") {
        p.eleccion.modo = *modo == "sistema" ? ModoProxy::sistema : ModoProxy::ninguno;
        return p;
    }
    const auto* url = texto(c, "url");
    if (*modo != "direccion" || !url) return std::nullopt;
    auto leido = leerProxy(*url);
    if (!leido.proxy) return std::nullopt;
    p.eleccion = {ModoProxy::direccion, std::move(*leido.proxy)};
    const json* usuario = campo(c, "usuario");
    const json* clave = campo(c, "clave");
    if (!usuario && !clave) {
        // Credentials in the address itself replace the stored ones.
        p.conservarCredenciales = p.eleccion.proxy.usuario.empty();
        return p;
    }
    auto credencial = [](const json* v) -> const std::string* {
        if (!v || !v->is_string()) return nullptr;
        const auto& s = v->get_ref<const std::string&>();
        if (s.size() > 256) return nullptr;
        for (const unsigned char b : s)
            if (b < ' ' || b == 0x7f) return nullptr;
        return &s;
    };
    const auto* u = credencial(usuario);
    const auto* k = credencial(clave);
    if (!u || !k) return std::nullopt;
    p.eleccion.proxy.usuario = *u;
    p.eleccion.proxy.clave = *k;
    return p;
}

template <> std::optional<comando::Quedarse> leer(const json& c) {
    const json* si = campo(c, "si");
    if (!si || !si->is_boolean()) return std::nullopt;
    return comando::Quedarse{si->get<bool>()};
}

template <std::size_t... I> constexpr bool nombresDistintos(std::index_sequence<I...>) {
    constexpr std::array<std::string_view, sizeof...(I)> nombres{
        std::variant_alternative_t<I, Comando>::nombre...};
    for (std::size_t i = 0; i < nombres.size(); ++i)
        for (std::size_t j = i + 1; j < nombres.size(); ++j)
            if (nombres[i] == nombres[j]) return false;
    return true;
}
static_assert(nombresDistintos(std::make_index_sequence<numeroDeComandos>()),
              "every command has a name of its own");

// Whether C is the command named `nombre`; when it is, `r` gets it if its keys read.
template <class C> bool probar(std::string_view nombre, const json& c, std::optional<Comando>& r) {
    if (C::nombre != nombre) return false;
    if (auto v = leer<C>(c)) r = std::move(*v);
    return true;
}

template <std::size_t... I>
std::optional<Comando> porNombre(std::string_view nombre, const json& c, std::index_sequence<I...>) {
    std::optional<Comando> r;
    (probar<std::variant_alternative_t<I, Comando>>(nombre, c, r) || ...);
    return r;
}

} // namespace

const char* nombreOrden(Orden orden) {
    switch (orden) {
    case Orden::instalar:
        return "instalar";
    case Orden::actualizar:
        return "actualizar";
    case Orden::reparar:
        return "reparar";
    }
    // Reached only by a value outside the enumerators. Having no default in the switch lets the
    // compiler warn when a new order lacks a name.
    return "instalar";
}

bool direccionDeEspejo(std::string_view url) {
    if (url.empty() || url.size() > comando::Espejo::maximo) return false;
    for (const unsigned char b : url)
        if (b <= ' ' || b > '~' || b == '?' || b == '#') return false;
    return urlAbsoluta(std::string(url));
}

std::optional<LlamadaApi> llamadaApi(const json& comando) {
    if (!comando.is_object()) return std::nullopt;
    auto id = comando.find("id");
    auto metodo = comando.find("metodo");
    auto ruta = comando.find("ruta");
    if (id == comando.end() || !id->is_number_integer() || metodo == comando.end() || !metodo->is_string() ||
        ruta == comando.end() || !ruta->is_string())
        return std::nullopt;
    auto c = comando.find("cuerpo");
    const bool conCuerpo = c != comando.end() && c->is_object();
    // Checked before anything copies it.
    if (conCuerpo && masHondoQue(*c, nivelesCuerpo)) return std::nullopt;
    LlamadaApi l{*id, metodo->get<std::string>(), ruta->get<std::string>(), std::nullopt};
    if (conCuerpo) l.cuerpo = *c;
    return l;
}

std::optional<ComandoPagina> leerComando(const json& c) {
    if (!c.is_object()) return std::nullopt;
    const auto* a = texto(c, "a");
    if (!a) return std::nullopt;
    auto comando = porNombre(*a, c, std::make_index_sequence<numeroDeComandos>());
    if (!comando) return std::nullopt;
    ComandoPagina r{std::move(*comando), std::nullopt};
    if (const auto* idioma = texto(c, "idioma"); idioma && (*idioma == "es" || *idioma == "en"))
        r.idioma = *idioma;
    return r;
}

std::string_view nombreDe(const Comando& comando) {
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::nombre; }, comando);
}

} // namespace brimharrow
