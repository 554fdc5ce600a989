#include "desktop/hilo_glib.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace brimharrow {

namespace {

using Funcion = std::function<void()>;

gboolean correr(gpointer datos) {
    try {
        (*static_cast<Funcion*>(datos))();
    } catch (...) {
        // Nothing may unwind through GLib's dispatcher; work posted here reports its own failures.
    }
    return G_SOURCE_REMOVE;
}

void liberar(gpointer datos) {
    delete static_cast<Funcion*>(datos);
}

} // namespace

void HiloGlib::publicar(std::function<void()> fn) {
    // Sources of one priority run in the order they were attached.
    g_idle_add_full(G_PRIORITY_DEFAULT, correr, new Funcion(std::move(fn)), liberar);
}

void HiloGlib::publicarTras(std::chrono::milliseconds espera, std::function<void()> fn) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT,
        static_cast<guint>(std::min<std::int64_t>(std::max<std::int64_t>(espera.count(), 0), G_MAXUINT)),
        correr, new Funcion(std::move(fn)), liberar);
}

} // namespace brimharrow
