// The desktop host, built as a module the launcher loads only in its window modes: GTK, the window
// and the controller wired together.

#include "shell/correr_escritorio.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include <gtk/gtk.h>

#include "desktop/hilo_glib.hpp"
#include "desktop/proxy_sistema.hpp"
#include "desktop/tema.hpp"
#include "desktop/ventana.hpp"
#include "platform/plataforma.hpp"
#include "shell/diario.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

constexpr const char* idAplicacion = "org.brimharrow.Lanzador";

struct Escritorio {
    Arranque arranque;
    fs::path ui;
    std::shared_ptr<Ventana> ventana;
    std::shared_ptr<Programa> programa;
};

void activar(GtkApplication* app, gpointer datos) {
    auto* e = static_cast<Escritorio*>(datos);
    if (e->programa) {
        // Another launcher was started: this one comes to the front instead.
        e->ventana->mostrar();
        return;
    }
    if (!e->arranque.captura) {
        // app.mostrar: what a notification of the launcher does when the player activates it.
        GSimpleAction* mostrar = g_simple_action_new("mostrar", nullptr);
        g_signal_connect(mostrar, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                             if (auto& v = static_cast<Escritorio*>(d)->ventana) v->mostrar();
                         }),
                         e);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(mostrar));
        g_object_unref(mostrar);
    }
    const char* depurar = std::getenv("BRIMHARROW_DEPURAR");
    const auto& arranque = e->arranque;
    e->ventana = std::make_shared<Ventana>(
        app, Ventana::Opciones{arranque.captura.has_value(), depurar && std::string(depurar) == "1"});
    Entorno entorno;
    entorno.anfitrion = e->ventana;
    entorno.hilo = std::make_shared<HiloGlib>();
    entorno.servidor = arranque.servidor;
    entorno.cuentas = arranque.cuentas;
    entorno.juego = arranque.juego;
    // The window follows the desktop's proxy settings where the environment names none.
    if (arranque.proxies) arranque.proxies->usarSistema(&proxiesDelSistema);
    entorno.proxies = arranque.proxies;
    entorno.captura = arranque.captura;
    entorno.argumentos = arranque.argumentos;
    entorno.ui = e->ui;
    if (!arranque.captura) {
        auto diario =
            std::make_shared<Diario>(Diario::archivoDelUsuario(), 512u << 10, ::isatty(STDERR_FILENO) == 1);
        entorno.anotar = [diario](const std::string& linea) { diario->anotar(linea); };
        e->ventana->anotar = entorno.anotar;
        diario->anotar("arranque");
        seguirTemaDelEscritorio(entorno.anotar);
    }
    e->programa = Programa::crear(std::move(entorno));
    std::weak_ptr<Programa> programa = e->programa;
    e->ventana->alMensaje = [programa](const nlohmann::json& c) {
        if (auto p = programa.lock()) p->recibir(c);
    };
    e->ventana->alCargar = [programa] {
        if (auto p = programa.lock()) p->alCargar();
    };
    e->ventana->alRecargar = [programa] {
        if (auto p = programa.lock()) p->paginaRecargada();
    };
    e->ventana->alCerrar = [programa] {
        if (auto p = programa.lock()) p->pedirCierre();
    };
    e->ventana->textoDeCarga = e->programa->textoDeCarga();
    e->ventana->textos = [programa]() -> const TextosEscritorio& {
        auto p = programa.lock();
        return textosEscritorio(p ? p->idioma() : "en");
    };
    e->programa->montar();
}

void atajos(GtkApplication* app, Escritorio* e) {
    static const GActionEntry acciones[] = {
        {"minimizar",
         [](GSimpleAction*, GVariant*, gpointer d) {
             if (auto& v = static_cast<Escritorio*>(d)->ventana) v->minimizar();
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
        // Ctrl+Q closes as the window's close does: during an order the page asks first.
        {"salir",
         [](GSimpleAction*, GVariant*, gpointer d) {
             if (auto& p = static_cast<Escritorio*>(d)->programa) p->pedirCierre();
         },
         nullptr,
         nullptr,
         nullptr,
         {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(app), acciones, G_N_ELEMENTS(acciones), e);
    const char* minimizar[] = {"<Control>m", nullptr};
    const char* salir[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(app, "app.minimizar", minimizar);
    gtk_application_set_accels_for_action(app, "app.salir", salir);
}

int correr(Arranque arranque) {
    auto recursos = plataforma::carpetaRecursos();
    std::error_code ec;
    if (!recursos || !fs::is_regular_file(*recursos / "ui" / "index.html", ec)) {
        std::fputs(
            "brimharrow: the launcher page (resources/ui/index.html) is missing from this installation\n",
            stderr);
        return 2;
    }
    // The window's WM_CLASS (X11) and app id (Wayland) name the desktop entry, org.brimharrow.Lanzador,
    // so docks and task switchers show the entry's name and icon for the window; the entry's
    // StartupWMClass says the same. GDK takes the class from the name, capitalised, while it starts,
    // so the class is set again after.
    g_set_prgname(idAplicacion);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("brimharrow: no graphical display is available (DISPLAY or WAYLAND_DISPLAY); "
                   "use --prueba CARPETA for a console install\n",
                   stderr);
        return 2;
    }
    gdk_set_program_class(idAplicacion);
    // The icon by its name in the icon theme (hicolor holds it scalable and at every size): drawn at
    // the size and scale it is shown at, on a HiDPI screen too, never a small picture scaled up.
    gtk_window_set_default_icon_name(idAplicacion);
    Escritorio e{std::move(arranque), *recursos / "ui", nullptr, nullptr};
    const bool captura = e.arranque.captura.has_value();
    // Snapshots run side by side with a launcher or with each other; the desktop is one per user.
    const auto banderas = captura ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    GtkApplication* app = gtk_application_new(idAplicacion, banderas);
    g_signal_connect(app, "activate", G_CALLBACK(activar), &e);
    if (!captura)
        g_signal_connect(
            app, "startup",
            G_CALLBACK(+[](GtkApplication* a, gpointer d) { atajos(a, static_cast<Escritorio*>(d)); }), &e);
    // GLib must not parse the launcher's own options.
    char* programa[] = {const_cast<char*>("brimharrow"), nullptr};
    const int estado = g_application_run(G_APPLICATION(app), 1, programa);
    if (e.programa) e.programa->terminar();
    return estado;
}

} // namespace
} // namespace brimharrow

// The module's one entry point, looked up by name when the launcher loads it.
extern "C" __attribute__((visibility("default"))) int
brimharrow_correr_escritorio(brimharrow::Arranque* arranque) {
    return brimharrow::correr(std::move(*arranque));
}
