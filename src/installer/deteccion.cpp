// What the installer knows about the game already in its folder, and the finishing steps that
// depend on it. None of this takes the installer's lock: it looks at the file system only.

#include <plist/plist.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

#include "installer/ajustes.hpp"
#include "installer/ejecutable_usuario.hpp"
#include "installer/enlaces.hpp"
#include "installer/instalador.hpp"
#include "platform/archivos.hpp"
#include "platform/plataforma.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

constexpr std::size_t ventanaUnity = 4096; // the engine writes its version near the start
// Bytes read past the window so a version that starts inside it is never cut short.
constexpr std::size_t margenUnity = 256;

std::optional<Marca> leerMarca(const fs::path& archivo) {
    auto texto = plataforma::leerEstado(archivo, Ajustes::limiteMarca);
    if (!texto) return std::nullopt;
    return decodificar<Marca>(*texto);
}

// The bundle version of the Info.plist file, read within its cap.
std::optional<std::string> versionDelBundle(const fs::path& infoPlist) {
    auto datos = plataforma::leerEstado(infoPlist, Ajustes::limiteAjustes);
    if (!datos) return std::nullopt;
    return versionDePlist(*datos);
}

bool digito(char c) {
    return c >= '0' && c <= '9';
}

// Length of a match of [0-9]{4}\.[0-9]+\.[0-9]+[abfp][0-9]+ starting at `i`, or 0. Written by hand
// because the pattern is fixed and deterministic (digits, dots and the letter never overlap), so
// the greedy scan is exactly the regular expression's match; the data is bytes, and none of the
// pattern's characters can be part of a multi-byte UTF-8 sequence.
std::size_t versionEn(std::string_view s, std::size_t i) {
    const std::size_t inicio = i;
    auto digitos = [&] {
        std::size_t n = 0;
        while (i < s.size() && digito(s[i]))
            ++i, ++n;
        return n;
    };
    auto caracter = [&](std::string_view permitidos) {
        if (i >= s.size() || permitidos.find(s[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    for (int k = 0; k < 4; ++k)
        if (i >= s.size() || !digito(s[i++])) return 0;
    if (!caracter(".") || digitos() == 0 || !caracter(".") || digitos() == 0 || !caracter("abfp") ||
        digitos() == 0)
        return 0;
    return i - inicio;
}

std::string recortar(const std::string& s) {
    constexpr const char* blancos = " \t\n\r\v\f";
    const auto a = s.find_first_not_of(blancos);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blancos) - a + 1);
}

} // namespace

std::optional<std::string> Instalador::versionInstalada() const {
    if (!ejecutableParaUsuario(ejecutable())) return std::nullopt;
    // A completed run is required: a game copied in by hand has no marker.
    auto marca = leerMarca(estado("instalado.json"));
    if (!marca) return std::nullopt;
    if (auto v = versionDelBundle(app() / "Contents" / "Info.plist")) return v;
    return marca->version;
}

bool Instalador::juegoPresente() const {
    std::error_code ec;
    return fs::exists(app(), ec);
}

bool Instalador::instalacionInterrumpida() const {
    std::error_code ec;
    return fs::exists(estado("instalando.json"), ec);
}

bool Instalador::necesitaActualizar(const std::string& version) const {
    const auto instalada = versionInstalada();
    if (!instalada) return false;
    // Up to date when either the bundle's own version or the marker's names the release.
    const auto marca = leerMarca(estado("instalado.json"));
    if (*instalada == version) return false;
    if (!marca) return true;
    return marca->version != version;
}

std::optional<std::string> Instalador::versionUnity() const {
    std::ifstream f(app() / "Contents" / "Resources" / "Data" / "globalgamemanagers", std::ios::binary);
    if (!f) return std::nullopt;
    std::string bytes(ventanaUnity + margenUnity, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (f.bad()) return std::nullopt; // a read error counts as no bytes
    bytes.resize(static_cast<std::size_t>(f.gcount()));

    // Only a match that starts inside the window counts; the margin lets it run to its end.
    const std::string_view s(bytes);
    for (std::size_t i = 0; i < ventanaUnity && i < s.size(); ++i)
        if (std::size_t n = versionEn(s, i)) return std::string(s.substr(i, n));
    return std::nullopt;
}

void Instalador::instalarPrograma(bool reparar, const std::optional<ProgramaEmbebido>& embebido) const {
    const fs::path destino = ejecutable();
    const std::string relativa = destino.lexically_relative(app()).generic_string();
    const std::string local = plataforma::leerEstado(destino, std::size_t{1} << 30).value_or("");

    std::optional<std::string> unity;
    if (embebido) unity = versionUnity();
    // The launcher's copy only ever goes into game data of the very engine version it was built for.
    if (embebido && unity && *unity == embebido->versionUnity) {
        const bool conservar = !local.empty() && (!reparar || local == embebido->bytes);
        if (!conservar) {
            // Written under a temporary name and renamed: a half-written executable left by a
            // crash would otherwise be kept by the next normal run.
            const plataforma::Carpeta suya = carpetaDe(carpeta_, app(), relativa);
            despejar(suya, destino);
            if (auto e = plataforma::escribirAtomicoEn(suya, destino.filename().string(), embebido->bytes))
                throw Fallo::disco(destino, e);
        }
    } else if (local.empty()) {
        throw Fallo::programa();
    }
    permisosEn(carpetaDe(carpeta_, app(), relativa), destino, 0755);
}

void Instalador::borrarSobrantes(const Manifiesto& m) const {
    for (const auto& archivo : sobrantes(m))
        borrarDebajo(carpeta_, app(), archivo.lexically_relative(app()).generic_string());
}

const std::optional<ProgramaEmbebido>& Instalador::programaEmbebido() {
    // Thread-safe one-time initialisation; read-only afterwards.
    static const std::optional<ProgramaEmbebido> programa = []() -> std::optional<ProgramaEmbebido> {
        const auto recursos = plataforma::carpetaRecursos();
        if (!recursos) return std::nullopt;
        auto bytes = plataforma::leerArchivo(*recursos / "programa" / "Brimharrow");
        auto unity = plataforma::leerArchivo(*recursos / "programa" / "unity.txt");
        if (!bytes || !unity || bytes->empty()) return std::nullopt;
        return ProgramaEmbebido{std::move(*bytes), recortar(*unity)};
    }();
    return programa;
}

std::optional<std::string> versionDePlist(std::string_view datos) {
    if (datos.empty() || datos.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t raiz = nullptr;
    plist_from_memory(datos.data(), static_cast<std::uint32_t>(datos.size()), &raiz);
    if (!raiz) return std::nullopt;
    std::unique_ptr<void, void (*)(plist_t)> guarda(raiz, plist_free);
    if (plist_get_node_type(raiz) != PLIST_DICT) return std::nullopt;
    plist_t nodo = plist_dict_get_item(raiz, "CFBundleShortVersionString");
    if (!nodo || plist_get_node_type(nodo) != PLIST_STRING) return std::nullopt;
    std::uint64_t largo = 0;
    const char* texto = plist_get_string_ptr(nodo, &largo);
    if (!texto) return std::nullopt;
    return std::string(texto, largo);
}

} // namespace brimharrow
