/*
 * Lists the regular files of a game folder with path, size and SHA-256, as the manifest needs
 * them. The walk first refuses whatever can't be published and sorts the list; then a few threads
 * fill in the digests in place. The first failure ends the work as an ErrorPublicar.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "publicar.hpp"
#include "registros/huella.hpp"

namespace fs = std::filesystem;

namespace brimharrow::publicar {

namespace {

// Manifest paths travel as JSON text: a name that is not UTF-8 would be altered on the way.
bool esUtf8(const std::string& texto) {
    // dump() throws type_error on invalid UTF-8, so the serializer itself is the test.
    try {
        (void)nlohmann::json(texto).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

std::vector<ArchivoMan> listar(const fs::path& juego) {
    std::vector<ArchivoMan> lista;
    try {
        for (const auto& e : fs::recursive_directory_iterator(juego)) {
            const std::string ruta = e.path().lexically_relative(juego).generic_string();
            // symlink_status doesn't follow links; status would describe the target and hide the
            // link.
            auto estado = e.symlink_status();
            if (fs::is_symlink(estado))
                throw ErrorPublicar("symbolic link not allowed (the launcher installs regular files): " +
                                    ruta);
            // Only files are listed, so an empty folder leaves no trace.
            if (fs::is_directory(estado)) continue;
            if (!fs::is_regular_file(estado)) throw ErrorPublicar("not a regular file: " + ruta);
            if (!esUtf8(ruta)) throw ErrorPublicar("file name that is not UTF-8: " + ruta);
            lista.push_back({ruta, "", static_cast<std::int64_t>(e.file_size())});
        }
    } catch (const fs::filesystem_error& e) {
        throw ErrorPublicar(std::string("cannot walk the game folder: ") + e.what());
    }
    // Directory order is unspecified; sorting gives the same folder the same list each time.
    std::sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.ruta < b.ruta; });
    return lista;
}

} // namespace

std::vector<ArchivoMan> inventario(const fs::path& juego) {
    std::vector<ArchivoMan> lista = listar(juego);

    // Hashing is I/O bound: a few readers are enough to keep a disk busy.
    const unsigned hilos = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::atomic<std::size_t> proximo{0};
    std::mutex c;
    std::optional<std::string> error;
    {
        std::vector<std::jthread> trabajadores;
        for (unsigned t = 0; t < hilos; ++t)
            trabajadores.emplace_back([&] {
                // Each index goes to a single thread, so writing lista[i] needs no lock.
                for (std::size_t i; (i = proximo++) < lista.size();) {
                    try {
                        lista[i].sha256 = huellaArchivo(juego / lista[i].ruta);
                    } catch (const std::exception& e) {
                        // An exception leaving the thread would end the program, so it is kept as
                        // text. The jthreads join at the end of the block, after which `error` is
                        // read without the lock.
                        std::lock_guard l(c);
                        if (!error) error = "cannot read " + lista[i].ruta + ": " + e.what();
                        proximo = lista.size(); // stop the others too
                    }
                }
            });
    }
    if (error) throw ErrorPublicar(*error);
    return lista;
}

} // namespace brimharrow::publicar
