// Reuse of local files: content that already exists elsewhere in the game folder is copied into
// place instead of being downloaded.

#include <map>
#include <set>

#include "installer/ajustes.hpp"
#include "installer/cola.hpp"
#include "installer/instalador.hpp"
#include "installer/paralelo.hpp"
#include "net/red.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file name without its extension: what a moved or renamed file most likely still contains.
std::string nombreBase(const std::string& ruta) {
    std::string nombre = ruta.substr(ruta.find_last_of('/') + 1);
    auto punto = nombre.find_last_of('.');
    return punto == std::string::npos || punto == 0 ? nombre : nombre.substr(0, punto);
}

// Local files whose size is wanted, by size, in enumeration order.
std::map<std::int64_t, std::vector<std::string>> buscarCandidatos(const fs::path& carpeta,
                                                                  const std::vector<ArchivoMan>& faltan) {
    std::set<std::int64_t> tamanos;
    std::set<std::string> conocidas;
    for (const auto& a : faltan) {
        tamanos.insert(a.tamano);
        conocidas.insert(minusculas(a.ruta));
    }
    std::map<std::int64_t, std::vector<std::string>> candidatos;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::string rel = it->path().lexically_relative(carpeta).generic_string();
        if (it->path().filename().string().starts_with(Ajustes::prefijoTemporal)) {
            // A transfer's file left by a run that was killed: never reused, and no longer wanted.
            std::error_code ignorado;
            if (!it->is_directory(ignorado)) fs::remove(it->path(), ignorado);
            continue;
        }
        if (rel.ends_with(Ajustes::sufijoParte) || conocidas.contains(minusculas(rel))) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        auto tamano = static_cast<std::int64_t>(it->file_size(e2));
        if (e2 || !tamanos.contains(tamano)) continue;
        candidatos[tamano].push_back(std::move(rel));
    }
    return candidatos;
}

} // namespace

std::vector<ArchivoMan> Instalador::reusar(const std::vector<ArchivoMan>& faltan, const fs::path& carpeta) {
    if (faltan.empty()) return faltan; // an intact install: no need to walk the folder
    auto candidatos = buscarCandidatos(carpeta, faltan);
    if (candidatos.empty()) return faltan;

    Memo memo;
    std::vector<std::optional<std::string>> encontrado(faltan.size());
    const std::weak_ptr<Instalador> yo = weak_from_this();
    bool completo = enParalelo(
        faltan.size(), Ajustes::busquedasALaVez,
        [&](std::size_t k, std::stop_token) {
            const ArchivoMan& a = faltan[k];
            auto it = candidatos.find(a.tamano);
            if (it == candidatos.end()) return;
            std::vector<std::string> orden = it->second;
            if (orden.size() >= 2) ordenarCandidatos(orden, nombreBase(a.ruta));
            for (const auto& c : orden) {
                auto inst = yo.lock();
                if (!inst || inst->cancelado()) return;
                auto h = memo.huella(carpeta / c);
                if (h && *h == a.sha256) {
                    encontrado[k] = c; // each job writes only its own slot
                    return;
                }
            }
        },
        [this] { return !cancelado(); });
    if (!completo) throw Cancelado{};

    std::vector<ArchivoMan> quedan;
    for (std::size_t k = 0; k < faltan.size(); ++k) {
        if (cancelado()) throw Cancelado{};
        const ArchivoMan& a = faltan[k];
        if (!encontrado[k]) {
            quedan.push_back(a);
            continue;
        }
        const fs::path final = carpeta / a.ruta;
        const fs::path parte = carpeta / (a.ruta + Ajustes::sufijoParte);
        std::error_code ec, ignorado;
        fs::create_directories(final.parent_path(), ec);
        if (!ec) {
            fs::remove(parte, ignorado);
            fs::copy_file(carpeta / *encontrado[k], parte, ec);
        }
        if (!ec) fs::rename(parte, final, ec); // replaces the old file in one step
        if (ec) {
            fs::remove(parte, ignorado);
            quedan.push_back(a);
            continue;
        }
        sumarEnSitio(a.tamano);
    }
    return quedan;
}

} // namespace brimharrow
