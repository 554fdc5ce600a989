/*
 * Keeps GTK's dark-theme flag in step with the desktop's colour scheme. Start-up subscribes to the
 * portal's change signal and then reads the current value asynchronously; both replies are
 * unwrapped to a number and applied through one function. If the bus cannot be reached or the read
 * fails, the preference is worked out from GNOME's setting or the GTK theme name instead. The log
 * callback and GTK's original flag live in one static state, used without locking, so everything
 * belongs on the main thread.
 */
#include "desktop/tema.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace brimharrow {

namespace {

constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* rutaPortal = "/org/freedesktop/portal/desktop";
constexpr const char* ajustesPortal = "org.freedesktop.portal.Settings";
constexpr const char* apariencia = "org.freedesktop.appearance";
constexpr const char* esquema = "color-scheme";

struct Tema {
    std::function<void(const std::string&)> anotar;
    std::optional<gboolean> propio; // GTK's own value, kept while the portal's preference is applied
};

// Lives as long as the process: the portal's signal may come at any time.
Tema& tema() {
    static Tema t;
    return t;
}

void anotar(const std::string& linea) {
    if (tema().anotar) tema().anotar(linea);
}

// The portal wraps the value in one variant (ReadOne) or two (Read, older portals).
std::optional<guint32> esquemaDe(GVariant* valor) {
    // Takes its own reference, so the caller's value survives the loop's releases. A Read reply of
    // <<uint32 1>> takes two rounds to reach 1; a value of another type gives nullopt.
    GVariant* v = g_variant_ref(valor);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* dentro = g_variant_get_variant(v);
        g_variant_unref(v);
        v = dentro;
    }
    std::optional<guint32> r;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) r = g_variant_get_uint32(v);
    g_variant_unref(v);
    return r;
}

void aplicar(guint32 preferencia) {
    GtkSettings* ajustes = gtk_settings_get_default();
    if (!ajustes) return;
    Tema& t = tema();
    // Saved before the first write. Read later, the flag would return what was set here: with TRUE
    // of its own, GTK goes to FALSE on preference 2 and back to TRUE on 0.
    if (!t.propio) {
        gboolean propio = FALSE;
        g_object_get(ajustes, "gtk-application-prefer-dark-theme", &propio, nullptr);
        t.propio = propio;
    }
    // 1: prefer dark; 2: prefer light; 0: no preference.
    const gboolean oscuro = preferencia == 1 ? TRUE : preferencia == 2 ? FALSE : *t.propio;
    g_object_set(ajustes, "gtk-application-prefer-dark-theme", oscuro, nullptr);
    anotar(std::string("tema del escritorio: ") + (preferencia == 1   ? "oscuro"
                                                   : preferencia == 2 ? "claro"
                                                                      : "sin preferencia"));
}

void cambio(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parametros,
            gpointer) {
    const gchar* espacio = nullptr;
    const gchar* clave = nullptr;
    GVariant* valor = nullptr;
    // "&s" borrows both strings from the parameters, while "v" hands over a new reference, so the
    // value alone is released.
    g_variant_get(parametros, "(&s&sv)", &espacio, &clave, &valor);
    if (g_strcmp0(espacio, apariencia) == 0 && g_strcmp0(clave, esquema) == 0)
        if (auto p = esquemaDe(valor)) aplicar(*p);
    g_variant_unref(valor);
}

// Without a portal: GNOME's own setting (org.gnome.desktop.interface color-scheme), then a GTK theme
// whose name says it is dark ("Adwaita-dark"); none: no preference, GTK's own value stands.
std::optional<guint32> preferenciaSinPortal() {
    if (GSettingsSchemaSource* fuente = g_settings_schema_source_get_default()) {
        // g_settings_new aborts the process when the schema is not installed, and so does reading
        // a key it lacks; both are checked first.
        if (GSettingsSchema* e =
                g_settings_schema_source_lookup(fuente, "org.gnome.desktop.interface", TRUE)) {
            const bool tiene = g_settings_schema_has_key(e, "color-scheme");
            g_settings_schema_unref(e);
            if (tiene) {
                GSettings* ajustes = g_settings_new("org.gnome.desktop.interface");
                gchar* valor = g_settings_get_string(ajustes, "color-scheme");
                const std::string v = valor ? valor : "";
                g_free(valor);
                g_object_unref(ajustes);
                // Any other value, such as "default", falls through to the theme name.
                if (v == "prefer-dark") return 1;
                if (v == "prefer-light") return 2;
            }
        }
    }
    gchar* nombre = nullptr;
    if (GtkSettings* ajustes = gtk_settings_get_default())
        g_object_get(ajustes, "gtk-theme-name", &nombre, nullptr);
    const std::string tema = nombre ? nombre : "";
    g_free(nombre);
    // "Adwaita-dark" has 12 characters, so the comparison starts at 7. The size test keeps the
    // start from wrapping below zero, and a bare "-dark" does not count.
    if (tema.size() > 5 && tema.compare(tema.size() - 5, 5, "-dark") == 0) return 1;
    return std::nullopt;
}

void leido(GObject* fuente, GAsyncResult* resultado, gpointer) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &e);
    if (!r) {
        anotar(std::string("el portal no dice el tema del escritorio: ") + e->message);
        g_error_free(e);
        if (auto p = preferenciaSinPortal())
            aplicar(*p);
        else
            anotar("tema del escritorio desconocido: ni GNOME ni el tema de GTK lo dicen");
        return;
    }
    // The reply is a "(v)" tuple; its first child is still a variant, which esquemaDe unwraps.
    GVariant* valor = g_variant_get_child_value(r, 0);
    if (auto p = esquemaDe(valor))
        aplicar(*p);
    else
        anotar("tema del escritorio desconocido: el portal da otro tipo");
    g_variant_unref(valor);
    g_variant_unref(r);
}

} // namespace

void seguirTemaDelEscritorio(std::function<void(const std::string&)> anotarLinea) {
    // Stored first, because the failure path below already logs through it.
    tema().anotar = std::move(anotarLinea);
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    if (!bus) {
        anotar(std::string("sin bus de sesión para el tema del escritorio: ") + e->message);
        g_error_free(e);
        if (auto p = preferenciaSinPortal()) aplicar(*p);
        return;
    }
    // Subscribed before the read is sent, so a change made while the answer is on its way is not
    // missed.
    g_dbus_connection_signal_subscribe(bus, portal, ajustesPortal, "SettingChanged", rutaPortal, apariencia,
                                       G_DBUS_SIGNAL_FLAGS_NONE, cambio, nullptr, nullptr);
    // Read rather than ReadOne: every portal version has it.
    g_dbus_connection_call(bus, portal, rutaPortal, ajustesPortal, "Read",
                           g_variant_new("(ss)", apariencia, esquema), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, leido, nullptr);
    // The connection is the process's shared one; the subscription keeps using it.
    g_object_unref(bus);
}

} // namespace brimharrow
