/*
 * Makes one synchronous D-Bus call for a "block" inhibitor on sleep; the reply carries an index
 * into a separate descriptor list, from which the caller's descriptor is taken.
 */
#include "desktop/inhibir_logind.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace brimharrow {

int inhibirConLogind(const std::string& motivo, std::string& error) {
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
    if (!bus) {
        error = e->message;
        g_error_free(e);
        return -1;
    }
    GUnixFDList* descriptores = nullptr;
    GVariant* r = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Brimharrow", motivo.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &descriptores, nullptr, &e);
    g_object_unref(bus);
    if (!r) {
        error = e->message;
        g_error_free(e);
        return -1;
    }
    gint32 indice = -1;
    g_variant_get(r, "(h)", &indice);
    g_variant_unref(r);
    // The "h" in the reply is an index into the list, not a descriptor. The get duplicates the
    // entry, so the result outlives the list's release below and the caller must close it.
    const int fd = descriptores ? g_unix_fd_list_get(descriptores, indice, &e) : -1;
    if (descriptores) g_object_unref(descriptores);
    if (fd < 0) {
        error = e ? e->message : "sin descriptor";
        if (e) g_error_free(e);
    }
    return fd;
}

} // namespace brimharrow
