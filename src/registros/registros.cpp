/*
 * Converts the launcher's records to and from JSON, and dates to and from their text. Small
 * records pass through a JSON tree: `decodificar` parses, a `leer` specialization checks and fills
 * the record, and an `escribir` overload builds the tree that `codificar` dumps. The three large
 * lists skip the tree and go to the flujo functions. A reader that meets a missing field or a
 * wrong type throws, and `decodificar` turns that into an empty result, so a record is read whole
 * or not at all.
 */
#include "registros/registros.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "registros/flujo.hpp"

namespace brimharrow {

using nlohmann::json;

namespace {

// Thrown by the readers below and caught in `decodificar`; it never leaves this file.
struct Ilegible {};

// An explicit null counts as missing. The reference points into the tree, so it is valid only
// while the tree lives.
const json& requerido(const json& o, const char* clave) {
    auto it = o.find(clave);
    if (it == o.end() || it->is_null()) throw Ilegible{};
    return *it;
}

// Null and absent both give nullptr, leaving the field at its default. A value of the wrong type
// is not forgiven: the reader that takes it rejects the whole record.
const json* opcional(const json& o, const char* clave) {
    auto it = o.find(clave);
    return (it == o.end() || it->is_null()) ? nullptr : &*it;
}

const json& objeto(const json& v) {
    if (!v.is_object()) throw Ilegible{};
    return v;
}

std::string texto(const json& v) {
    if (!v.is_string()) throw Ilegible{};
    return v.get<std::string>();
}

// Whole JSON numbers within the signed 64-bit range, whatever form they were written in (5, 5.0, 5e0).
std::int64_t entero(const json& v) {
    // The library's is_number_integer() is also true for unsigned numbers, which is how it parses
    // literals without a minus sign, so those are excluded here and range-checked below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Ilegible{};
        return static_cast<std::int64_t>(u);
    }
    // 5.0 is taken as 5 and 5.5 is refused. The range is tested before the cast because converting
    // an out-of-range double is undefined. 9223372036854775807.0 is refused too: as a double it
    // rounds up to 2^63.
    if (v.is_number_float()) {
        double d = v.get<double>();
        // 2^63 itself is out of range; -2^63 is in.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0)
            throw Ilegible{};
        return static_cast<std::int64_t>(d);
    }
    throw Ilegible{};
}

double real(const json& v) {
    if (!v.is_number()) throw Ilegible{};
    return v.get<double>();
}

std::vector<std::string> textos(const json& v) {
    if (!v.is_array()) throw Ilegible{};
    std::vector<std::string> r;
    r.reserve(v.size());
    for (const auto& e : v)
        r.push_back(texto(e));
    return r;
}

// Each specialization must appear before the first one that uses it, so element types come before
// the records that contain them.
template <class T> T leer(const json& v);

template <> ArchivoMan leer<ArchivoMan>(const json& v) {
    objeto(v);
    // Values are matched by position, so their order must follow the members of ArchivoMan.
    return {texto(requerido(v, "ruta")), texto(requerido(v, "sha256")), entero(requerido(v, "tamano"))};
}

template <> Plataforma leer<Plataforma>(const json& v) {
    objeto(v);
    Plataforma p;
    p.version = texto(requerido(v, "version"));
    if (const json* e = opcional(v, "manifiesto")) p.manifiesto = texto(*e);
    if (const json* e = opcional(v, "publicado")) p.publicado = texto(*e);
    if (const json* e = opcional(v, "sha256")) p.sha256 = texto(*e);
    if (const json* e = opcional(v, "tamano")) p.tamano = entero(*e);
    return p;
}

template <> VersionSitio leer<VersionSitio>(const json& v) {
    objeto(v);
    VersionSitio s;
    // Looping over items() is valid because `objeto` and `requerido` return references into the
    // tree, not temporaries. One unreadable platform rejects the whole document; an empty object
    // is accepted.
    for (const auto& [k, p] : objeto(requerido(v, "plataformas")).items())
        s.plataformas[k] = leer<Plataforma>(p);
    if (const json* e = opcional(v, "numero")) s.numero = entero(*e);
    if (const json* e = opcional(v, "caduca")) s.caduca = texto(*e);
    if (const json* e = opcional(v, "espejos")) s.espejos = textos(*e);
    if (const json* e = opcional(v, "claves")) s.claves = texto(*e);
    return s;
}

template <> Firma leer<Firma>(const json& v) {
    objeto(v);
    return {texto(requerido(v, "clave")), texto(requerido(v, "firma"))};
}

template <> Firmas leer<Firmas>(const json& v) {
    objeto(v);
    const json& lista = requerido(v, "firmas");
    if (!lista.is_array()) throw Ilegible{};
    Firmas f;
    for (const auto& e : lista)
        f.firmas.push_back(leer<Firma>(e));
    return f;
}

template <> Aceptado leer<Aceptado>(const json& v) {
    objeto(v);
    Aceptado a;
    a.numero = entero(requerido(v, "numero"));
    if (const json* e = opcional(v, "claves")) a.claves = entero(*e);
    if (const json* e = opcional(v, "espejos")) a.espejos = textos(*e);
    if (const json* e = opcional(v, "documento")) a.documento = texto(*e);
    if (const json* e = opcional(v, "valeHasta")) a.valeHasta = texto(*e);
    return a;
}

template <> ClaveDelegada leer<ClaveDelegada>(const json& v) {
    objeto(v);
    return {texto(requerido(v, "clave")), texto(requerido(v, "hasta"))};
}

template <> ListaClaves leer<ListaClaves>(const json& v) {
    objeto(v);
    ListaClaves l;
    l.numero = entero(requerido(v, "numero"));
    const json& claves = requerido(v, "claves");
    if (!claves.is_array()) throw Ilegible{};
    for (const auto& e : claves)
        l.claves.push_back(leer<ClaveDelegada>(e));
    return l;
}

template <> Version leer<Version>(const json& v) {
    objeto(v);
    Version r;
    if (const json* e = opcional(v, "es")) r.es = textos(*e);
    if (const json* e = opcional(v, "en")) r.en = textos(*e);
    return r;
}

template <> Novedades leer<Novedades>(const json& v) {
    objeto(v);
    Novedades n;
    if (const json* e = opcional(v, "versiones")) {
        // The map is created before the loop so that {"versiones":{}} gives an empty map while {}
        // gives none; `escribir` keeps the same difference.
        n.versiones.emplace();
        for (const auto& [k, ver] : objeto(*e).items())
            (*n.versiones)[k] = leer<Version>(ver);
    }
    return n;
}

template <> Marca leer<Marca>(const json& v) {
    objeto(v);
    return {texto(requerido(v, "version")), texto(requerido(v, "fecha"))};
}

template <> Visto leer<Visto>(const json& v) {
    objeto(v);
    return {entero(requerido(v, "t")), real(requerido(v, "m")), texto(requerido(v, "h"))};
}

json escribir(const ArchivoMan& a) {
    return {{"ruta", a.ruta}, {"sha256", a.sha256.texto()}, {"tamano", a.tamano}};
}

json escribir(const Plataforma& p) {
    json o = {{"version", p.version}};
    if (p.manifiesto) o["manifiesto"] = *p.manifiesto;
    if (p.publicado) o["publicado"] = *p.publicado;
    if (p.sha256) o["sha256"] = *p.sha256;
    if (p.tamano) o["tamano"] = *p.tamano;
    return o;
}

json escribir(const VersionSitio& s) {
    // Starts as an object because a default json is null: with no platforms it would be written as
    // null, which `requerido` treats as missing.
    json o = json::object();
    for (const auto& [k, p] : s.plataformas)
        o[k] = escribir(p);
    json d = {{"plataformas", std::move(o)}};
    if (s.numero) d["numero"] = *s.numero;
    if (s.caduca) d["caduca"] = *s.caduca;
    if (s.espejos) d["espejos"] = *s.espejos;
    if (s.claves) d["claves"] = *s.claves;
    return d;
}

json escribir(const Firmas& f) {
    // An explicit array, so that no signatures are written as [] and can be read back.
    json lista = json::array();
    for (const auto& e : f.firmas)
        lista.push_back({{"clave", e.clave}, {"firma", e.firma}});
    return {{"firmas", std::move(lista)}};
}

json escribir(const Aceptado& a) {
    // `claves` is written even though the reader accepts its absence; an empty `espejos` is left
    // out and reads back as the default.
    json o = {{"numero", a.numero}, {"claves", a.claves}};
    if (!a.espejos.empty()) o["espejos"] = a.espejos;
    if (a.documento) o["documento"] = *a.documento;
    if (a.valeHasta) o["valeHasta"] = *a.valeHasta;
    return o;
}

json escribir(const ListaClaves& l) {
    json claves = json::array();
    for (const auto& c : l.claves)
        claves.push_back({{"clave", c.clave}, {"hasta", c.hasta}});
    return {{"numero", l.numero}, {"claves", std::move(claves)}};
}

json escribir(const Version& v) {
    // A language that is absent gets no key, while an empty list is written as [], so the two stay
    // distinct.
    json o = json::object();
    if (v.es) o["es"] = *v.es;
    if (v.en) o["en"] = *v.en;
    return o;
}

json escribir(const Novedades& n) {
    json o = json::object();
    if (n.versiones) {
        json vs = json::object();
        for (const auto& [k, v] : *n.versiones)
            vs[k] = escribir(v);
        o["versiones"] = std::move(vs);
    }
    return o;
}

json escribir(const Marca& m) {
    return {{"version", m.version}, {"fecha", m.fecha}};
}

json escribir(const Visto& v) {
    return {{"t", v.t}, {"m", v.m}, {"h", v.h}};
}

} // namespace

template <class T> std::optional<T> decodificar(std::string_view texto) {
    // The documents that list every file of a release are read as a stream, never as a tree.
    if constexpr (std::is_same_v<T, Manifiesto>) {
        return flujo::manifiesto(texto);
    } else if constexpr (std::is_same_v<T, ManifiestoGuardado>) {
        return flujo::manifiestoGuardado(texto);
    } else if constexpr (std::is_same_v<T, Huellas>) {
        return flujo::huellas(texto);
    } else {
        // Without exceptions, a syntax error or text after the value gives a discarded value
        // instead of a throw.
        json v = json::parse(texto.begin(), texto.end(), nullptr, /*allow_exceptions=*/false);
        if (v.is_discarded()) return std::nullopt;
        try {
            return leer<T>(v);
        } catch (const Ilegible&) {
            return std::nullopt;
        } catch (const json::exception&) {
            return std::nullopt;
        }
    }
}

// The replace handler matters: by default dump() throws on invalid UTF-8, whereas here the bad
// bytes become U+FFFD.
template <class T> std::string codificar(const T& valor) {
    if constexpr (std::is_same_v<T, Manifiesto> || std::is_same_v<T, ManifiestoGuardado> ||
                  std::is_same_v<T, Huellas>)
        return flujo::texto(valor);
    else
        return escribir(valor).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new record needs its line below, plus a `leer` specialization and an
// `escribir` overload unless it is streamed.
#define BRIMHARROW_REGISTRO(T)                                                                               \
    template std::optional<T> decodificar<T>(std::string_view);                                              \
    template std::string codificar<T>(const T&);
BRIMHARROW_REGISTRO(ArchivoMan)
BRIMHARROW_REGISTRO(Manifiesto)
BRIMHARROW_REGISTRO(Plataforma)
BRIMHARROW_REGISTRO(VersionSitio)
BRIMHARROW_REGISTRO(Version)
BRIMHARROW_REGISTRO(Novedades)
BRIMHARROW_REGISTRO(Marca)
BRIMHARROW_REGISTRO(Visto)
BRIMHARROW_REGISTRO(Huellas)
BRIMHARROW_REGISTRO(ManifiestoGuardado)
BRIMHARROW_REGISTRO(Firmas)
BRIMHARROW_REGISTRO(ListaClaves)
BRIMHARROW_REGISTRO(Aceptado)
#undef BRIMHARROW_REGISTRO

std::string fechaIso8601Ahora() {
    return textoIso8601(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Uses gmtime_r, which fills a local struct, so threads do not share a result. Four-digit years
// give the 20 characters that `instanteIso8601` reads.
std::string textoIso8601(std::chrono::sys_seconds instante) {
    std::time_t t = std::chrono::system_clock::to_time_t(instante);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

std::optional<std::chrono::sys_seconds> instanteIso8601(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SSZ exactly: 20 characters, digits where digits go.
    constexpr std::string_view forma = "dddd-dd-ddTdd:dd:ddZ";
    if (t.size() != forma.size()) return std::nullopt;
    for (std::size_t i = 0; i < forma.size(); ++i)
        if (forma[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != forma[i]) return std::nullopt;
    // Runs only after the shape check, so every character it reads is a digit; n(5, 2) on
    // "2024-03-01T00:00:05Z" gives 3.
    auto n = [&](std::size_t desde, std::size_t largo) {
        int v = 0;
        for (std::size_t i = desde; i < desde + largo; ++i)
            v = v * 10 + (t[i] - '0');
        return v;
    };
    using namespace std::chrono;
    const year_month_day dia{year(n(0, 4)), month(static_cast<unsigned>(n(5, 2))),
                             day(static_cast<unsigned>(n(8, 2)))};
    const int h = n(11, 2), m = n(14, 2), s = n(17, 2);
    // The shape alone admits impossible dates: 2024-02-30 passes it and is refused by ok(). A leap
    // second written as :60 is refused as well.
    if (!dia.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
    return sys_days(dia) + hours(h) + minutes(m) + seconds(s);
}

// There is no default case, so the compiler can warn when a new phase lacks a name; a value
// outside the enumeration falls through to "prep".
const char* nombreFase(Fase fase) {
    switch (fase) {
    case Fase::prep:
        return "prep";
    case Fase::comp:
        return "comp";
    case Fase::reusa:
        return "reusa";
    case Fase::desc:
        return "desc";
    case Fase::fin:
        return "fin";
    }
    return "prep";
}

} // namespace brimharrow
