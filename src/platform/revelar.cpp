/*
 * Climbs from the requested path to the nearest one that exists, asks the session bus to show it,
 * and falls back to opening its parent folder. What the answer needs travels in a heap-allocated
 * Pendiente, owned by revelar until the D-Bus call starts and by the callback afterwards. Each way
 * out reports through `fin` once.
 */
#include "platform/revelar.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace brimharrow::plataforma {

namespace {

// The fallback: the folder holding the item, in the desktop's default handler. Empty: nothing.
// Whether the handler was started.
bool abrirCarpeta(const std::string& uriCarpeta) {
    return !uriCarpeta.empty() && g_app_info_launch_default_for_uri(uriCarpeta.c_str(), nullptr, nullptr);
}

struct Pendiente {
    std::string carpeta;
    std::function<void(bool)> fin;
    // `fin` is optional, and calling an empty std::function would throw.
    void terminar(bool ok) const {
        if (fin) fin(ok);
    }
};

std::string uriDe(GFile* archivo) {
    char* uri = g_file_get_uri(archivo);
    std::string r = uri ? uri : "";
    g_free(uri);
    return r;
}

} // namespace

void revelar(const fs::path& ruta, std::function<void(bool)> fin) {
    std::error_code ec;
    fs::path destino = ruta;
    // A missing /a/b/c becomes /a when only that exists. The has_relative_path() test ends the
    // climb, since the root is its own parent.
    while (!fs::exists(destino, ec) && destino.has_relative_path())
        destino = destino.parent_path();
    if (!fs::exists(destino, ec) || destino == destino.root_path()) {
        if (fin) fin(false);
        return;
    }

    GFile* archivo = g_file_new_for_path(destino.c_str());
    const std::string uri = uriDe(archivo);
    GFile* padre = g_file_get_parent(archivo);
    // Without a parent the folder is left empty, which abrirCarpeta reports as false.
    auto pendiente = std::make_unique<Pendiente>(Pendiente{padre ? uriDe(padre) : "", std::move(fin)});
    if (padre) g_object_unref(padre);
    g_object_unref(archivo);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // With no bus the fallback runs here, so `fin` is called before revelar returns.
    if (!bus) return pendiente->terminar(abrirCarpeta(pendiente->carpeta));
    const char* uris[] = {uri.c_str(), nullptr};
    // The variant copies the strings, so `uri` and `uris` need not outlive this call; after 5000
    // ms without an answer the callback gets an error.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* fuente, GAsyncResult* r, gpointer datos) {
            // Takes back what release() gave up, so both outcomes free it.
            std::unique_ptr<Pendiente> pendiente(static_cast<Pendiente*>(datos));
            GError* e = nullptr;
            if (GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), r, &e)) {
                g_variant_unref(v);
                return pendiente->terminar(true);
            }
            g_error_free(e);
            pendiente->terminar(abrirCarpeta(pendiente->carpeta));
        },
        pendiente.release());
    g_object_unref(bus);
}

} // namespace brimharrow::plataforma
