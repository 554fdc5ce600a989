// The real launcher in its real window (not the snapshot mode): an X server of the test's own (Xvfb)
// and a private session bus with stand-ins for the desktop's notification service and session
// manager, both held by this test. The window is closed the way a window manager closes it (a
// WM_DELETE_WINDOW message) while an install runs; a page script answers the page's question; the
// window's state is read from the X server, the services' calls from the stand-ins, the launcher's
// doings from its log.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "apoyo/sitio.hpp"
#include "pantalla_x.hpp"
#include "proceso_prueba.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The desktop's notification service and session manager, on the test's bus, recording their calls.
class Escritorio {
  public:
    // `acciones` keeps the flat list of the notification protocol, where each action key is
    // followed by its label.
    struct Aviso {
        std::uint32_t id;
        std::string titulo, texto;
        std::vector<std::string> acciones;
    };

    // Returns when the thread has finished setting up or after 10 s, whichever is first; neither
    // means success, so the caller must ask `listo()`.
    explicit Escritorio(const std::string& direccion) {
        contexto_ = g_main_context_new();
        // Started in the body and not in the initialiser list, because `hilo_` is declared before
        // the mutex, the condition variable and the records that the thread uses.
        hilo_ = std::thread([this, direccion] { correr(direccion); });
        std::unique_lock l(m_);
        cv_.wait_for(l, 10s, [&] { return listo_; });
    }
    ~Escritorio() {
        // The quit is queued on the thread's own context. Called directly before g_main_loop_run
        // had begun it would be lost; queued, it runs as soon as the loop does. Without a loop the
        // thread ends by itself and there is nothing to stop.
        if (bucle_) {
            g_main_context_invoke(
                contexto_,
                +[](gpointer b) { return g_main_loop_quit(static_cast<GMainLoop*>(b)), G_SOURCE_REMOVE; },
                bucle_);
        }
        // The thread still uses the context until it ends, so the join comes before the release.
        hilo_.join();
        g_main_context_unref(contexto_);
    }

    // Both names must have been granted. This is stricter than `listo_`, which is also set when
    // the connection failed.
    bool listo() const { return nombres_ == 2; }
    // Hands out a copy made under the lock, so the caller can go through it while the service
    // thread adds more.
    std::vector<Aviso> avisos() const {
        std::lock_guard l(m_);
        return avisos_;
    }
    // Inhibit and uninhibit calls, in order: the reason, or "-" for an uninhibit.
    std::vector<std::string> inhibiciones() const {
        std::lock_guard l(m_);
        return inhibiciones_;
    }
    // What the service sends when the player clicks the notification `id`.
    void activar(std::uint32_t id) {
        // On the heap because the callback runs later in the service thread, when this call may
        // have returned; the callback's unique_ptr frees it.
        auto* datos = new std::pair<Escritorio*, std::uint32_t>(this, id);
        g_main_context_invoke(
            contexto_,
            +[](gpointer d) {
                std::unique_ptr<std::pair<Escritorio*, std::uint32_t>> p(
                    static_cast<std::pair<Escritorio*, std::uint32_t>*>(d));
                // With no destination the signal is broadcast, and "default" is the action key
                // that stands for a click on the notification itself.
                g_dbus_connection_emit_signal(p->first->bus_, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "ActionInvoked",
                                              g_variant_new("(us)", p->second, "default"), nullptr);
                return G_SOURCE_REMOVE;
            },
            datos);
    }

  private:
    // `correr` takes these two interfaces by position, so their order matters. GDBus refuses calls
    // whose argument types differ from this description, which lets `llamada` unpack them with
    // fixed formats.
    static constexpr const char* interfaces = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
</node>)";

    // One handler serves both objects, as no method name occurs in both interfaces. It runs in
    // `hilo_`, and each branch must answer exactly once: an unanswered caller would wait until its
    // timeout.
    static void llamada(GDBusConnection*, const char*, const char*, const char* interfaz, const char* metodo,
                        GVariant* p, GDBusMethodInvocation* inv, gpointer d) {
        auto* yo = static_cast<Escritorio*>(d);
        const std::string m = metodo;
        // Held for the whole call, so a test sees a record complete or not at all.
        std::lock_guard l(yo->m_);
        if (m == "Notify") {
            const char *app, *icono, *titulo, *texto;
            guint32 reemplaza;
            GVariantIter* acciones;
            GVariant* pistas;
            gint32 expira;
            // The "&s" strings are borrowed from `p` and must be copied to outlive it, while the
            // action iterator and the hints are owned here and released below.
            g_variant_get(p, "(&su&s&s&sas@a{sv}i)", &app, &reemplaza, &icono, &titulo, &texto, &acciones,
                          &pistas, &expira);
            // Ids count from 1, because 0 is not a valid notification id: the first notice finds
            // an empty list and gets 0 + 1 = 1. A request to replace an earlier notice is recorded
            // as a new one.
            Aviso a{static_cast<std::uint32_t>(yo->avisos_.size() + 1), titulo, texto, {}};
            const char* accion;
            while (g_variant_iter_next(acciones, "&s", &accion))
                a.acciones.emplace_back(accion);
            g_variant_iter_free(acciones);
            g_variant_unref(pistas);
            yo->avisos_.push_back(a);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", a.id));
        } else if (m == "GetCapabilities") {
            // Announces the two features whose use the tests check: a body text and actions.
            const char* capacidades[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", capacidades));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                inv, g_variant_new("(ssss)", "prueba", "brimharrow", "1", "1.2"));
        } else if (m == "Inhibit") {
            const char *app, *motivo;
            guint32 ventana, banderas;
            g_variant_get(p, "(&su&su)", &app, &ventana, &motivo, &banderas);
            yo->inhibiciones_.emplace_back(motivo);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", 41u + yo->inhibiciones_.size()));
        } else if (m == "Uninhibit") {
            // The cookie is not looked at; the tests pair inhibits and uninhibits by their place
            // in the list.
            yo->inhibiciones_.emplace_back("-");
            g_dbus_method_invocation_return_value(inv, nullptr);
        } else if (m == "IsInhibited") {
            g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", FALSE));
        } else {
            // CloseNotification ends up here, since GDBus turns away methods the description
            // lacks. It is answered with an empty result and not recorded.
            g_dbus_method_invocation_return_value(inv, nullptr);
        }
        (void)interfaz;
    }

    // The whole life of the service thread: connect, register, take the names, report, serve until
    // told to quit, then close the connection.
    void correr(const std::string& direccion) {
        // GDBus delivers calls to the context that was the thread's default at registration.
        // Without this push they would go to the global one, which nothing here runs.
        g_main_context_push_thread_default(contexto_);
        GError* e = nullptr;
        // A connection of its own to the given address, and not the process's shared session bus,
        // which could be the real desktop's.
        bus_ = g_dbus_connection_new_for_address_sync(
            direccion.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &e);
        if (bus_) {
            GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(interfaces, nullptr);
            // There are no property handlers because the description declares no properties.
            static const GDBusInterfaceVTable tabla{llamada, nullptr, nullptr, {}};
            // The objects go up before the names are requested, so a client that sees a name finds
            // its object answering. Calls that come in before the loop runs wait in the context.
            g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", nodo->interfaces[0],
                                              &tabla, this, nullptr, nullptr);
            g_dbus_connection_register_object(bus_, "/org/gnome/SessionManager", nodo->interfaces[1], &tabla,
                                              this, nullptr, nullptr);
            g_dbus_node_info_unref(nodo);
            for (const char* nombre : {"org.freedesktop.Notifications", "org.gnome.SessionManager"}) {
                GVariant* r = g_dbus_connection_call_sync(
                    bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", nombre, 4u), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                // A failed or timed-out request gives null and is not counted, nor is a reply
                // other than 1. `nombres_` then stays below 2 and SetUp stops with its message.
                if (r) {
                    guint32 respuesta = 0;
                    g_variant_get(r, "(u)", &respuesta);
                    if (respuesta == 1) ++nombres_;
                    g_variant_unref(r);
                }
            }
            // Made only with a connection; a null loop tells the code below and the destructor
            // that nothing is being served.
            bucle_ = g_main_loop_new(contexto_, FALSE);
        } else if (e) {
            g_error_free(e);
        }
        {
            // Reached on failure too, so the constructor need not sit out its 10 s. The lock also
            // makes `bucle_` and `nombres_`, written before it, visible to the thread that sees
            // `listo_` set.
            std::lock_guard l(m_);
            listo_ = true;
        }
        cv_.notify_all();
        // Blocks here, answering calls, until the destructor's quit arrives.
        if (bucle_) {
            g_main_loop_run(bucle_);
            g_main_loop_unref(bucle_);
        }
        if (bus_) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_context_pop_thread_default(contexto_);
    }

    GMainContext* contexto_ = nullptr;
    // Written by the service thread before `listo_` is set, as `bus_` and `nombres_` are, and only
    // read by the test's thread afterwards.
    GMainLoop* bucle_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    std::thread hilo_;
    // Guards `listo_`, `avisos_` and `inhibiciones_`; mutable so that the const readers can lock
    // it.
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool listo_ = false;
    int nombres_ = 0;
    std::vector<Aviso> avisos_;
    std::vector<std::string> inhibiciones_;
};

// The page script: Install once the install screen shows, then `eleccion` when the page asks what
// to do on closing.
std::string guion(const std::string& eleccion) {
    // Looks every 100 ms, 900 times over, so for about 90 s. `instalado` keeps the install button
    // from being clicked twice. `eleccion` is pasted in as an element id, and the script ends
    // after that click: a second question would get no answer, so the tests close again only when
    // no order is running.
    return "const $ = (id) => document.getElementById(id);\n"
           "const visible = (el) => !!el && el.getClientRects().length > 0;\n"
           "let instalado = false;\n"
           "(function paso(n) {\n"
           "  if (!instalado && visible($('b-instalar'))) { instalado = true; $('b-instalar').click(); }\n"
           "  if ($('d-cerrar').open) { $('" +
           eleccion +
           "').click(); return; }\n"
           "  if (n > 0) setTimeout(() => paso(n - 1), 100);\n"
           "})(900);\n";
}

class Ventana : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v Xvfb >/dev/null && command -v dbus-daemon >/dev/null") != 0)
            GTEST_SKIP() << "needs Xvfb and dbus-daemon";
        Archivos a{{"Contents/MacOS/Brimharrow", "#!/bin/sh\n" + bytes("exe", 2000)},
                   {"Contents/Info.plist", infoPlist("1.0.0")},
                   {"Contents/Resources/Data/level1", bytes("nivel", 400'000)},
                   {"Contents/Resources/Data/level2", bytes("nivel2", 400'000)}};
        // Slow enough to close the window in the middle of the download, and for the page to answer
        // the question while it still runs, however busy the machine (about 16 s).
        for (const auto& archivo : sitio_.publicar("1.0.0", a).archivos)
            sitio_.http().lento(Sitio::rutaArchivo(archivo.sha256), 25'000);

        auto x = servidorX(dir.ruta());
        ASSERT_TRUE(x.proceso) << "no X server";
        x_ = std::move(x.proceso);
        pantalla_ = x.direccion;
        auto bus = busDeSesion(dir.ruta());
        ASSERT_TRUE(bus.proceso) << "no session bus";
        bus_ = std::move(bus.proceso);
        direccion_ = bus.direccion;
        escritorio_ = std::make_unique<Escritorio>(direccion_);
        ASSERT_TRUE(escritorio_->listo()) << "the stand-ins did not get their names on " << direccion_;
    }

    // The launcher in its window on the test's display and bus; programs it starts are looked for in
    // the test's own folder first (a stand-in browser).
    std::unique_ptr<Proceso> lanzador(const std::string& script = "") {
        std::vector<std::string> args{BRIMHARROW_BIN_DIR "/brimharrow-pruebas"};
        if (!script.empty()) {
            escribir(dir / "guion.js", script);
            args.insert(args.end(), {"--guion", (dir / "guion.js").string()});
        }
        return std::make_unique<Proceso>(
            args, std::map<std::string, std::string>{{"DISPLAY", pantalla_},
                                                     {"DBUS_SESSION_BUS_ADDRESS", direccion_},
                                                     {"XDG_DATA_HOME", (dir / "datos").string()},
                                                     {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                     {"XDG_STATE_HOME", (dir / "estado").string()},
                                                     {"XDG_RUNTIME_DIR", dir.ruta().string()},
                                                     {"HOME", dir.ruta().string()},
                                                     {"BRIMHARROW_SESION", (dir / "sesion.json").string()},
                                                     {"GTK_A11Y", "none"},
                                                     {"NO_AT_BRIDGE", "1"},
                                                     {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                                     {"LANGUAGE", "en"},
                                                     {"LANG", "C.UTF-8"}});
    }

    std::string diario() { return leer(dir / "estado" / "Brimharrow Lanzador" / "brimharrow.log"); }
    // Reads the log afresh on every call, so it can be polled. It matches anywhere in the whole
    // log: a line written once keeps holding, and a negative check covers everything so far.
    bool dice(const std::string& linea) { return diario().find(linea) != std::string::npos; }
    fs::path carpeta() const { return dir / "datos" / "Brimharrow"; }

    // The release server of this test, named to the launcher in BRIMHARROW_SERVIDOR.
    Sitio sitio_;
    CarpetaTemporal dir;
    std::unique_ptr<Proceso> x_, bus_;
    std::string pantalla_, direccion_;
    std::unique_ptr<Escritorio> escritorio_;
};

// Keep downloading: the window hides, the order goes on under an inhibit, its end is a notification
// whose activation brings the window back; a second start brings it back too; with no order, the
// window's close quits.
TEST_F(Ventana, CerrarDuranteLaDescargaYSeguirEnSegundoPlano) {
    PantallaX x(pantalla_);
    ASSERT_TRUE(x.abierta());
    auto l = lanzador(guion("b-seguir-fondo"));
    ASSERT_TRUE(hasta([&] { return x.visible(); })) << diario();
    ASSERT_TRUE(hasta([&] { return dice("orden instalar"); })) << diario();
    ASSERT_TRUE(x.cerrar());
    ASSERT_TRUE(hasta([&] { return dice("ventana oculta: la orden sigue"); })) << diario();
    EXPECT_TRUE(dice("cerrar durante la orden: se pregunta"));
    EXPECT_TRUE(hasta([&] { return !x.visible(); }, 30s)) << "the window hides";
    EXPECT_FALSE(l->terminado()) << "the launcher goes on";
    ASSERT_TRUE(hasta([&] { return dice("terminó instalar: 1.0.0"); }, 120s)) << diario();
    EXPECT_FALSE(x.visible()) << "it stays hidden until the player asks";
    EXPECT_EQ(leer(carpeta() / "Juego/Brimharrow.app/Contents/Resources/Data/level2"),
              bytes("nivel2", 400'000));

    // The session was asked not to suspend while the order ran, and let go at its end.
    EXPECT_TRUE(hasta([&] { return escritorio_->inhibiciones().size() == 2; }, 30s));
    EXPECT_EQ(escritorio_->inhibiciones(), (std::vector<std::string>{"Installing Brimharrow", "-"}));

    // The end is told in a notification; activating it shows the window.
    ASSERT_TRUE(hasta([&] { return !escritorio_->avisos().empty(); }, 30s));
    const auto aviso = escritorio_->avisos().back();
    EXPECT_EQ(aviso.titulo, "Brimharrow is installed");
    EXPECT_EQ(aviso.texto, "Version 1.0.0 is ready to play.");
    EXPECT_NE(std::find(aviso.acciones.begin(), aviso.acciones.end(), "default"), aviso.acciones.end());
    escritorio_->activar(aviso.id);
    EXPECT_TRUE(hasta([&] { return x.visible(); }, 30s)) << "the notification brings the window back";

    // No order now: the window's close quits.
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0);
}

// A second start of the launcher shows the hidden window of the first.
TEST_F(Ventana, UnSegundoArranqueMuestraLaVentanaOculta) {
    PantallaX x(pantalla_);
    auto l = lanzador(guion("b-seguir-fondo"));
    ASSERT_TRUE(hasta([&] { return dice("orden instalar"); })) << diario();
    ASSERT_TRUE(hasta([&] { return x.visible(); }));
    ASSERT_TRUE(x.cerrar());
    ASSERT_TRUE(hasta([&] { return dice("ventana oculta: la orden sigue") && !x.visible(); }, 30s))
        << diario();
    auto segundo = lanzador();
    EXPECT_EQ(segundo->terminado(60s), 0) << "the second launcher hands over and ends";
    EXPECT_TRUE(hasta([&] { return x.visible(); }, 30s));
    EXPECT_FALSE(l->terminado());
    ASSERT_TRUE(hasta([&] { return dice("terminó instalar: 1.0.0"); }, 120s)) << diario();
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0);
}

// Stop and quit: the launcher ends at once, the order cancelled, the bytes it fetched kept.
TEST_F(Ventana, CerrarDuranteLaDescargaYDetener) {
    PantallaX x(pantalla_);
    auto l = lanzador(guion("b-detener-salir"));
    ASSERT_TRUE(hasta([&] { return x.visible(); })) << diario();
    ASSERT_TRUE(hasta([&] {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(carpeta(), ec))
            if (e.path().extension() == ".parte" && e.file_size(ec) > 50'000) return true;
        return false;
    })) << diario();
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0) << diario();
    EXPECT_FALSE(dice("terminó instalar")) << diario();
    EXPECT_TRUE(fs::exists(carpeta() / "instalando.json")) << "the install is left to go on next time";
    std::uintmax_t guardado = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(carpeta(), ec))
        if (e.path().extension() == ".parte") guardado += e.file_size(ec);
    EXPECT_GT(guardado, 50'000u) << "what was fetched is kept";
    EXPECT_TRUE(escritorio_->avisos().empty()) << "a stopped order is told to nobody";
    EXPECT_EQ(escritorio_->inhibiciones(), (std::vector<std::string>{"Installing Brimharrow", "-"}))
        << "the session may suspend again";
}

// Go back: the question closes, the window stays, the order finishes in it.
TEST_F(Ventana, CerrarDuranteLaDescargaYVolver) {
    PantallaX x(pantalla_);
    auto l = lanzador(guion("b-cerrar-volver"));
    ASSERT_TRUE(hasta([&] { return dice("orden instalar"); })) << diario();
    ASSERT_TRUE(hasta([&] { return x.visible(); }));
    ASSERT_TRUE(x.cerrar());
    ASSERT_TRUE(hasta([&] { return dice("cerrar durante la orden: se pregunta"); })) << diario();
    ASSERT_TRUE(hasta([&] { return dice("terminó instalar: 1.0.0"); }, 120s)) << diario();
    EXPECT_TRUE(x.visible());
    EXPECT_FALSE(l->terminado());
    EXPECT_FALSE(dice("ventana oculta"));
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0);
}

// Managing the install from the settings, as a player does it: Install, then "move the game to
// another folder" (the folder typed into the chooser), Move, then Uninstall and its confirmation.
constexpr const char* guionGestion = R"(
const $ = (id) => document.getElementById(id);
const visible = (el) => !!el && el.getClientRects().length > 0;
let paso = "instalar";
(function mirar(n) {
  const listo = visible($('b-jugar')) && !$('b-jugar').disabled;
  if (paso === "instalar" && visible($('b-instalar'))) { paso = "mover"; $('b-instalar').click(); }
  else if (paso === "mover" && listo) { paso = "mudar"; $('b-ajustes').click(); setTimeout(() => $('b-mover').click(), 300); }
  else if (paso === "mudar" && visible($('eleccion')) && !$('b-mudar').disabled) { paso = "movido"; $('b-mudar').click(); }
  else if (paso === "movido" && listo && visible($('aviso'))) { paso = "quitar"; $('b-ajustes').click(); setTimeout(() => $('b-desinstalar').click(), 300); }
  else if (paso === "quitar" && visible($('b-desinstalar-si'))) { paso = "fin"; $('b-desinstalar-si').click(); }
  if (paso !== "fin" && n > 0) setTimeout(() => mirar(n - 1), 100);
})(3000);
)";

TEST_F(Ventana, MoverYDesinstalarDesdeLosAjustes) {
    PantallaX x(pantalla_);
    ASSERT_TRUE(x.abierta());
    const fs::path nueva = dir / "nueva";
    // Nothing here closes the window mid-download: the release comes at full speed.
    sitio_.http().restablecer();
    auto l = lanzador(guionGestion);
    ASSERT_TRUE(hasta([&] { return dice("terminó instalar: 1.0.0"); }, 120s)) << diario();
    ASSERT_TRUE(
        hasta([&] { return x.escribir("Choose where to move Brimharrow", nueva.string() + "/"); }, 60s))
        << "the folder chooser did not open\n"
        << diario();
    ASSERT_TRUE(hasta([&] { return dice("mudanza terminada: " + (nueva / "Brimharrow").string()); }, 60s))
        << diario();
    EXPECT_EQ(leer(nueva / "Brimharrow/Juego/Brimharrow.app/Contents/Resources/Data/level2"),
              bytes("nivel2", 400'000));
    EXPECT_TRUE(fs::exists(nueva / "Brimharrow/instalado.json"));
    EXPECT_FALSE(fs::exists(carpeta() / "Juego"));
    EXPECT_FALSE(fs::exists(carpeta() / "instalado.json"));
    EXPECT_NE(
        leer(dir / "config/Brimharrow Lanzador/preferencias.json").find((nueva / "Brimharrow").string()),
        std::string::npos)
        << "the install folder follows the game";

    ASSERT_TRUE(hasta([&] { return dice("desinstalar " + (nueva / "Brimharrow").string()); }, 60s))
        << diario();
    ASSERT_TRUE(hasta([&] { return !fs::exists(nueva / "Brimharrow/Juego"); }, 60s)) << diario();
    EXPECT_TRUE(hasta([&] { return !fs::exists(nueva / "Brimharrow/instalado.json"); }, 30s));
    // The state files go last, after the game: what is left is judged once the removal had its time.
    auto sobrantes = [&] {
        std::string r;
        for (const auto& e : fs::directory_iterator(nueva / "Brimharrow"))
            if (e.path().filename().string().front() != '.') r += e.path().string() + " ";
        return r;
    };
    EXPECT_TRUE(hasta([&] { return sobrantes().empty(); }, 30s)) << sobrantes() << "left behind";
    EXPECT_TRUE(x.visible());
    // The files are gone a moment before the uninstall is over for the launcher, and a close in
    // between is a question to the page: closed again until it quits.
    std::optional<int> fin;
    ASSERT_TRUE(hasta(
        [&] {
            if (!(fin = l->terminado())) {
                x.cerrar();
                fin = l->terminado(2s);
            }
            return fin.has_value();
        },
        60s))
        << diario();
    EXPECT_EQ(fin, 0);
}

// The page's web processes among the descendants of `raiz` (WebKitGTK names them WebKitWebProcess).
std::vector<pid_t> procesosWeb(pid_t raiz) {
    std::map<pid_t, pid_t> padre;
    std::map<pid_t, std::string> nombre;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string n = e.path().filename().string();
        if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
        const std::string stat = leer(e.path() / "stat");
        const auto cierre = stat.rfind(')');
        if (cierre == std::string::npos) continue;
        const pid_t pid = std::stoi(n);
        nombre[pid] = stat.substr(stat.find('(') + 1, cierre - stat.find('(') - 1);
        padre[pid] = std::atoi(stat.c_str() + cierre + 4); // ") S <ppid>"
    }
    std::vector<pid_t> web;
    for (const auto& [pid, p] : padre) {
        if (nombre[pid].rfind("WebKitWebProces", 0) != 0) continue;
        for (pid_t a = p; a > 1; a = padre.contains(a) ? padre[a] : 0)
            if (a == raiz) {
                web.push_back(pid);
                break;
            }
    }
    return web;
}

// The page's web process dies (SIGKILL: WebKit's own handlers take a SIGSEGV sent from outside for
// theirs) while an install runs: the window logs it, loads the page again,
// and the page shows the install going on (the launcher's state sent again); the install finishes
// untouched. The page script of the second load reports the screen it shows as a link to the
// stand-in browser.
TEST_F(Ventana, UnaPaginaQueMuereVuelveConElEstado) {
    escribir(dir / "bin" / "xdg-open",
             "#!/bin/sh\necho \"$1\" >> \"" + (dir / "navegador.txt").string() + "\"\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    PantallaX x(pantalla_);
    auto l = lanzador(guion("b-cerrar-volver"));
    ASSERT_TRUE(hasta([&] { return dice("orden instalar"); })) << diario();
    // The script of the next load: once the progress screen shows, say so.
    escribir(dir / "guion.js", "const $ = (id) => document.getElementById(id);\n"
                               "const visible = (el) => !!el && el.getClientRects().length > 0;\n"
                               "(function paso(n) {\n"
                               "  if (visible($('v-progreso')) && $('g-porcentaje').textContent) {\n"
                               "    window.webkit.messageHandlers.nativo.postMessage(\n"
                               "      {a: 'enlace', url: 'https://example.com/vuelta?pantalla=progreso'});\n"
                               "    return;\n"
                               "  }\n"
                               "  if (n > 0) setTimeout(() => paso(n - 1), 100);\n"
                               "})(600);\n");
    std::vector<pid_t> web;
    ASSERT_TRUE(hasta([&] { return !(web = procesosWeb(l->pid())).empty(); }, 30s));
    for (pid_t p : web)
        ::kill(p, SIGKILL);
    ASSERT_TRUE(hasta([&] { return dice("página: el proceso web terminó (falló): se carga otra vez"); }, 30s))
        << diario();
    ASSERT_TRUE(hasta([&] { return dice("página cargada de nuevo"); }, 60s)) << diario();
    EXPECT_TRUE(hasta(
        [&] { return leer(dir / "navegador.txt") == "https://example.com/vuelta?pantalla=progreso\n"; }, 60s))
        << "the page came back without the install's progress\n"
        << diario();
    ASSERT_TRUE(hasta([&] { return dice("terminó instalar: 1.0.0"); }, 120s)) << diario();
    EXPECT_FALSE(l->terminado());
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0);
}

// A page that crashes again and again is not loaded in a loop: the third crash within a minute is a
// plain message, whose default button loads the page again.
TEST_F(Ventana, UnaPaginaQueMuereUnaYOtraVezSeAvisa) {
    sitio_.http().restablecer();
    PantallaX x(pantalla_);
    auto l = lanzador();
    const auto veces = [&](const std::string& linea) {
        const auto d = diario();
        int n = 0;
        for (auto i = d.find(linea); i != std::string::npos; i = d.find(linea, i + 1))
            ++n;
        return n;
    };
    // The page is up once it asked for the session.
    ASSERT_TRUE(hasta([&] { return x.visible() && dice("GET /api/sesion"); })) << diario();
    for (int vez = 1; vez <= 3; ++vez) {
        // The page of the last load is up: it told the launcher it is ready.
        ASSERT_TRUE(hasta([&] { return veces("página cargada de nuevo") == vez - 1; }, 60s)) << diario();
        std::vector<pid_t> web;
        ASSERT_TRUE(hasta([&] { return !(web = procesosWeb(l->pid())).empty(); }, 60s)) << vez;
        for (pid_t p : web)
            ::kill(p, SIGKILL);
        ASSERT_TRUE(hasta([&] { return veces("página: el proceso web terminó") == vez; }, 30s)) << diario();
    }
    ASSERT_TRUE(hasta([&] { return dice("se avisa en vez de cargarla otra vez"); }, 30s)) << diario();
    EXPECT_FALSE(l->terminado()) << "the launcher does not quit by itself";
    // Return in the message: its default, load the page again.
    ASSERT_TRUE(hasta([&] { return x.escribir("The launcher's window stopped working", ""); }, 30s))
        << diario();
    ASSERT_TRUE(hasta([&] { return dice("página: el jugador la carga otra vez"); }, 30s)) << diario();
    ASSERT_TRUE(hasta([&] { return veces("página cargada de nuevo") == 3; }, 60s)) << diario();
    ASSERT_TRUE(x.cerrar());
    EXPECT_EQ(l->terminado(30s), 0);
}

} // namespace
} // namespace brimharrow::prueba
