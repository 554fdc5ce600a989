#include "desktop/ventana.hpp"
#include "desktop/inhibir_logind.hpp"

#include <unistd.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/abrir_url.hpp"
#include "platform/archivos.hpp"
#include "platform/revelar.hpp"
#include "shell/pagina.hpp"

namespace fs = std::filesystem;

namespace brimharrow {

namespace {

constexpr int ancho = 960;
constexpr int alto = 600;
constexpr double radio = 10;

void trazarRedondeado(cairo_t* cr, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, w - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr, w - r, h - r, r, 0, G_PI / 2);
    cairo_arc(cr, r, h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// The web view draws inside the rounded rectangle only; the window around it stays transparent.
gboolean recortar(GtkWidget* w, cairo_t* cr, gpointer) {
    trazarRedondeado(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w), radio);
    cairo_clip(cr);
    return FALSE;
}

// The page's own background (lanzador.css, --fondo): the window shows it from its first frame, before
// the web view has drawn anything.
constexpr GdkRGBA fondoPagina{0x14 / 255.0, 0x10 / 255.0, 0x0d / 255.0, 1};

// Transparent around the rounded rectangle, the page's background inside it.
gboolean pintarFondo(GtkWidget* w, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    trazarRedondeado(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w), radio);
    gdk_cairo_set_source_rgba(cr, &fondoPagina);
    cairo_fill(cr);
    cairo_restore(cr);
    return FALSE;
}

// The words over the page while it loads, in the page's own light text colour.
GtkWidget* crearAvisoDeCarga(const std::string& texto) {
    GtkWidget* aviso = gtk_label_new(texto.c_str());
    gtk_widget_set_halign(aviso, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(aviso, GTK_ALIGN_CENTER);
    gtk_widget_set_name(aviso, "cargando");
    GtkCssProvider* estilo = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        estilo, "#cargando { color: #cdbfa8; font-size: 15px; letter-spacing: 1px; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(aviso), GTK_STYLE_PROVIDER(estilo),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(estilo);
    return aviso;
}

cairo_status_t aTexto(void* destino, const unsigned char* datos, unsigned int n) {
    static_cast<std::string*>(destino)->append(reinterpret_cast<const char*>(datos), n);
    return CAIRO_STATUS_SUCCESS;
}

void negarPermiso(WebKitWebView*, WebKitPermissionRequest* pedido, gpointer) {
    webkit_permission_request_deny(pedido);
}

GtkWidget* sinVentanasNuevas(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

void cancelarDescarga(WebKitWebContext*, WebKitDownload* descarga, gpointer) {
    webkit_download_cancel(descarga);
}

// "https://host:port" of an address, without its path, query, fragment or user part.
std::string origenDe(const std::string& url) {
    const auto esquema = url.find("://");
    if (esquema == std::string::npos) return "?";
    const auto inicio = esquema + 3;
    auto fin = url.find_first_of("/?#", inicio);
    if (fin == std::string::npos) fin = url.size();
    auto anfitrion = url.substr(inicio, fin - inicio);
    if (const auto arroba = anfitrion.rfind('@'); arroba != std::string::npos) anfitrion.erase(0, arroba + 1);
    return url.substr(0, inicio) + anfitrion;
}

void terminarError(WebKitURISchemeRequest* pedido, const char* texto) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, texto);
    webkit_uri_scheme_request_finish_error(pedido, e);
    g_error_free(e);
}

} // namespace

Ventana::Ventana(GtkApplication* app, Opciones opciones) : app_(app), opciones_(opciones) {}

Ventana::~Ventana() {
    if (relojAviso_) g_source_remove(relojAviso_);
    if (relojVista_) g_source_remove(relojVista_);
    if (idleVista_) g_source_remove(idleVista_);
    // An inhibit still held here is not released: the application has shut down by now (its session
    // manager proxy is gone, and touching it crashed a quit during an order); the session forgets it
    // with the connection. salir() releases it while it can. logind's goes with its descriptor.
    if (inhibicionLogind_ >= 0) ::close(inhibicionLogind_);
    if (web_) g_signal_handlers_disconnect_by_data(web_, this);
}

void Ventana::servir(WebKitURISchemeRequest* pedido, gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    auto archivo = pagina::archivoDe(yo->ui_, webkit_uri_scheme_request_get_uri(pedido));
    std::optional<std::string> bytes;
    if (archivo) bytes = plataforma::leerArchivo(*archivo);
    if (!bytes) return terminarError(pedido, "no existe");
    const gsize n = bytes->size();
    GBytes* b = g_bytes_new(bytes->data(), n);
    GInputStream* flujo = g_memory_input_stream_new_from_bytes(b);
    g_bytes_unref(b);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(n));
    webkit_uri_scheme_response_set_content_type(r, pagina::tipoDe(*archivo).c_str());
    SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabeceras, "Content-Security-Policy", pagina::politica().c_str());
    webkit_uri_scheme_response_set_http_headers(r, cabeceras); // takes the headers
    webkit_uri_scheme_request_finish_with_response(pedido, r);
    g_object_unref(r);
    g_object_unref(flujo);
}

gboolean Ventana::decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo,
                          gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Anything the view cannot show itself would become a download.
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(d)))
            webkit_policy_decision_use(d);
        else
            webkit_policy_decision_ignore(d);
        return TRUE;
    }
    WebKitNavigationAction* accion =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    const auto destino = pagina::destinoDe(uri ? uri : "");
    if (destino == pagina::Destino::navegador) yo->seguirEnlace(uri);
    if (destino == pagina::Destino::pagina && tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        webkit_policy_decision_use(d);
    else
        webkit_policy_decision_ignore(d);
    return TRUE;
}

void Ventana::mensaje(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    yo->quitarAvisoDeCarga();
    // Only the launcher's own page speaks to the launcher.
    const char* uri = webkit_web_view_get_uri(yo->web_);
    if (!uri || pagina::destinoDe(uri) != pagina::Destino::pagina || !yo->alMensaje) return;
    char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(r), 0);
    if (!json) return;
    auto comando = nlohmann::json::parse(json, nullptr, false);
    g_free(json);
    if (comando.is_discarded()) return;
    try {
        yo->alMensaje(comando);
    } catch (...) {
        // Nothing unwinds into WebKit.
    }
}

void Ventana::cambioDeCarga(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    if (evento != WEBKIT_LOAD_FINISHED) return;
    // The page's first words mean it has drawn itself; a page that says nothing loses the notice a
    // second after its load anyway.
    if (yo->avisoDeCarga_ && !yo->relojAviso_)
        yo->relojAviso_ = g_timeout_add(
            1000,
            +[](gpointer d) {
                auto* v = static_cast<Ventana*>(d);
                v->relojAviso_ = 0;
                v->quitarAvisoDeCarga();
                return G_SOURCE_REMOVE;
            },
            yo);
    if (yo->alCargar) yo->alCargar();
}

// The page's title names its screen: the window takes it, for a screen reader and the window list.
void Ventana::tituloDePagina(WebKitWebView* web, GParamSpec*, gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    const char* titulo = webkit_web_view_get_title(web);
    if (yo->ventana_)
        gtk_window_set_title(GTK_WINDOW(yo->ventana_), titulo && *titulo ? titulo : "Brimharrow");
}

void Ventana::procesoTerminado(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer datos) {
    auto* yo = static_cast<Ventana*>(datos);
    const char* porque = motivo == WEBKIT_WEB_PROCESS_CRASHED                 ? "falló"
                         : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "sin memoria"
                                                                              : "terminado";
    const gint64 ahora = g_get_monotonic_time();
    auto& caidas = yo->caidas_;
    caidas.push_back(ahora);
    while (!caidas.empty() && caidas.front() < ahora - ventanaDeCaidas)
        caidas.pop_front();
    const bool seguidas = static_cast<int>(caidas.size()) >= caidasSeguidas;
    if (yo->anotar)
        yo->anotar(std::string("página: el proceso web terminó (") + porque + ")" +
                   (seguidas ? ": se avisa en vez de cargarla otra vez" : ": se carga otra vez"));
    if (seguidas) return yo->avisarCaidas();
    yo->recargar();
}

// A new web process, the same page: once it says it is ready, the controller tells it everything
// again; whatever runs meanwhile goes on untouched.
void Ventana::recargar() {
    if (alRecargar) alRecargar();
    webkit_web_view_load_uri(web_, std::string(pagina::inicio).c_str());
}

void Ventana::avisarCaidas() {
    if (avisoCaidas_ || !ventana_) return;
    const TextosEscritorio& t = textos ? textos() : textosEscritorio("en");
    avisoCaidas_ = gtk_message_dialog_new(GTK_WINDOW(ventana_), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_NONE, "%s", t.paginaCaida);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(avisoCaidas_), "%s", t.paginaCaidaTexto);
    gtk_window_set_title(GTK_WINDOW(avisoCaidas_), t.paginaCaida);
    gtk_dialog_add_buttons(GTK_DIALOG(avisoCaidas_), t.salir, GTK_RESPONSE_CLOSE, t.recargar,
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(avisoCaidas_), GTK_RESPONSE_ACCEPT);
    g_signal_connect(avisoCaidas_, "response", G_CALLBACK(+[](GtkDialog* d, gint respuesta, gpointer datos) {
                         auto* v = static_cast<Ventana*>(datos);
                         gtk_widget_destroy(GTK_WIDGET(d));
                         v->avisoCaidas_ = nullptr;
                         if (respuesta == GTK_RESPONSE_ACCEPT) {
                             if (v->anotar) v->anotar("página: el jugador la carga otra vez");
                             v->caidas_.clear();
                             v->recargar();
                         } else {
                             if (v->anotar) v->anotar("página: el jugador sale tras sus caídas");
                             v->salir();
                         }
                     }),
                     this);
    gtk_widget_show_all(avisoCaidas_);
}

gboolean Ventana::pulsar(GtkWidget*, GdkEventButton* e, gpointer datos) {
    if (e->type == GDK_BUTTON_PRESS)
        static_cast<Ventana*>(datos)->pulsada_ = Pulsacion{e->button, e->x_root, e->y_root, e->time};
    return FALSE;
}

gboolean Ventana::soltar(GtkWidget*, GdkEventButton*, gpointer datos) {
    static_cast<Ventana*>(datos)->pulsada_.reset();
    return FALSE;
}

GtkWidget* Ventana::crearVista() {
    WebKitWebContext* contexto = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(contexto, std::string(pagina::esquema).c_str(), servir, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto),
                                                          std::string(pagina::esquema).c_str());
    g_signal_connect(contexto, "download-started", G_CALLBACK(cancelarDescarga), nullptr);

    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    g_signal_connect(contenido, "script-message-received::nativo", G_CALLBACK(mensaje), this);
    webkit_user_content_manager_register_script_message_handler(contenido, "nativo");

    WebKitSettings* ajustes = webkit_settings_new();
    webkit_settings_set_media_playback_requires_user_gesture(ajustes, FALSE);
    webkit_settings_set_enable_developer_extras(ajustes, opciones_.depurar);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(ajustes, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(ajustes, FALSE);

    auto* web =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager",
                                     contenido, "settings", ajustes, nullptr));
    g_object_unref(contexto);
    g_object_unref(contenido);
    g_object_unref(ajustes);

    webkit_web_view_set_background_color(web, &fondoPagina);
    g_signal_connect(web, "decide-policy", G_CALLBACK(decidir), this);
    g_signal_connect(web, "load-changed", G_CALLBACK(cambioDeCarga), this);
    g_signal_connect(web, "web-process-terminated", G_CALLBACK(procesoTerminado), this);
    g_signal_connect(web, "permission-request", G_CALLBACK(negarPermiso), nullptr);
    g_signal_connect(web, "create", G_CALLBACK(sinVentanasNuevas), nullptr);
    g_signal_connect(web, "button-press-event", G_CALLBACK(pulsar), this);
    g_signal_connect(web, "button-release-event", G_CALLBACK(soltar), this);
    g_signal_connect(web, "draw", G_CALLBACK(recortar), nullptr);
    g_signal_connect(web, "notify::title", G_CALLBACK(tituloDePagina), this);
    gtk_widget_set_size_request(GTK_WIDGET(web), ancho, alto);
    web_ = web;
    return GTK_WIDGET(web);
}

void Ventana::redondear() {
    // Without a compositor the transparent corners would show black: shape the window itself.
    cairo_surface_t* mascara = cairo_image_surface_create(CAIRO_FORMAT_A1, ancho, alto);
    cairo_t* cr = cairo_create(mascara);
    trazarRedondeado(cr, ancho, alto, radio);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mascara);
    gtk_widget_shape_combine_region(ventana_, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mascara);
}

void Ventana::cargar(const fs::path& ui) {
    ui_ = ui;
    if (opciones_.oculta) {
        ventana_ = gtk_offscreen_window_new();
        g_application_hold(G_APPLICATION(app_)); // no window on screen keeps the application alive
    } else {
        ventana_ = gtk_application_window_new(app_);
        gtk_window_set_decorated(GTK_WINDOW(ventana_), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(ventana_), FALSE);
        gtk_window_set_position(GTK_WINDOW(ventana_), GTK_WIN_POS_CENTER);
        gtk_window_set_accept_focus(GTK_WINDOW(ventana_), TRUE);
        GdkScreen* pantalla = gtk_widget_get_screen(ventana_);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(pantalla)) gtk_widget_set_visual(ventana_, rgba);
        gtk_widget_set_app_paintable(ventana_, TRUE);
        g_signal_connect(ventana_, "draw", G_CALLBACK(pintarFondo), nullptr);
        // The first frame on screen, for the log (bench/ measures the start with it): the wall clock
        // in microseconds.
        g_signal_connect(ventana_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
                             auto* v = static_cast<Ventana*>(d);
                             if (v->pintada_) return FALSE;
                             v->pintada_ = true;
                             if (v->anotar)
                                 v->anotar("ventana: primer cuadro (reloj " +
                                           std::to_string(g_get_real_time()) + " µs)");
                             // That frame is on its way: the web view is built next.
                             if (!v->web_ && !v->idleVista_)
                                 v->idleVista_ = g_idle_add(
                                     +[](gpointer d) {
                                         auto* v = static_cast<Ventana*>(d);
                                         v->idleVista_ = 0;
                                         v->ponerVista();
                                         return G_SOURCE_REMOVE;
                                     },
                                     v);
                             return FALSE;
                         }),
                         this);
        g_signal_connect(ventana_, "delete-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                             auto* v = static_cast<Ventana*>(d);
                             if (!v->alCerrar) return FALSE;
                             v->alCerrar();
                             return TRUE;
                         }),
                         this);
        g_signal_connect(ventana_, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                             if (gtk_window_is_active(w)) gtk_window_set_urgency_hint(w, FALSE);
                         }),
                         nullptr);
        redondear();
    }
    gtk_window_set_title(GTK_WINDOW(ventana_), "Brimharrow");
    gtk_window_set_default_size(GTK_WINDOW(ventana_), ancho, alto);
    capas_ = gtk_overlay_new();
    if (!textoDeCarga.empty()) {
        avisoDeCarga_ = crearAvisoDeCarga(textoDeCarga);
        gtk_overlay_add_overlay(GTK_OVERLAY(capas_), avisoDeCarga_);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(capas_), avisoDeCarga_, TRUE);
    }
    gtk_container_add(GTK_CONTAINER(ventana_), capas_);
    if (opciones_.oculta) {
        ponerVista();
        // An off-screen window is "shown" only to its own surface: the page is laid out and painted.
        gtk_widget_show_all(ventana_);
        return;
    }
    // On screen, the window's first frame (the page's background and the loading text) comes before
    // the web view is built: the view is put in once that frame is drawn, or after a moment anyway.
    relojVista_ = g_timeout_add(
        300,
        +[](gpointer d) {
            auto* v = static_cast<Ventana*>(d);
            v->relojVista_ = 0;
            v->ponerVista();
            return G_SOURCE_REMOVE;
        },
        this);
}

void Ventana::ponerVista() {
    if (web_ || !capas_) return;
    if (relojVista_) g_source_remove(relojVista_);
    if (idleVista_) g_source_remove(idleVista_);
    relojVista_ = idleVista_ = 0;
    GtkWidget* vista = crearVista();
    gtk_container_add(GTK_CONTAINER(capas_), vista);
    if (gtk_widget_get_visible(ventana_)) {
        gtk_widget_show(vista);
        gtk_widget_grab_focus(vista);
    }
    webkit_web_view_load_uri(web_, std::string(pagina::inicio).c_str());
}

void Ventana::quitarAvisoDeCarga() {
    if (!avisoDeCarga_) return;
    gtk_widget_destroy(avisoDeCarga_);
    avisoDeCarga_ = nullptr;
}

void Ventana::mostrar() {
    if (!ventana_ || opciones_.oculta) return;
    gtk_widget_show_all(ventana_);
    gtk_window_present_with_time(GTK_WINDOW(ventana_), GDK_CURRENT_TIME);
    if (web_) gtk_widget_grab_focus(GTK_WIDGET(web_));
}

void Ventana::evaluar(const std::string& script) {
    if (!web_) return;
    webkit_web_view_evaluate_javascript(web_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void Ventana::capturar(std::function<void(Imagen)> fin) {
    if (!web_) return fin(Imagen{std::nullopt, "no hay vista"});
    auto* datos = new std::function<void(Imagen)>(std::move(fin));
    webkit_web_view_get_snapshot(
        web_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
        [](GObject* fuente, GAsyncResult* resultado, gpointer d) {
            std::unique_ptr<std::function<void(Imagen)>> fin(static_cast<std::function<void(Imagen)>*>(d));
            GError* e = nullptr;
            cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(fuente), resultado, &e);
            Imagen imagen;
            if (!s) {
                imagen.error = e ? e->message : "la vista no dio imagen";
                if (e) g_error_free(e);
            } else {
                std::string png;
                if (cairo_surface_write_to_png_stream(s, aTexto, &png) == CAIRO_STATUS_SUCCESS)
                    imagen.png = std::move(png);
                else
                    imagen.error = "no se pudo codificar la imagen";
                cairo_surface_destroy(s);
            }
            (*fin)(std::move(imagen));
        },
        datos);
}

namespace {

GtkWidget* buscarSelector(GtkWidget* w) {
    if (GTK_IS_FILE_CHOOSER_WIDGET(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget* hallado = nullptr;
    GList* hijos = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* h = hijos; h && !hallado; h = h->next)
        hallado = buscarSelector(GTK_WIDGET(h->data));
    g_list_free(hijos);
    return hallado;
}

} // namespace

// GTK's own dialog, not a portal's: the launcher is not sandboxed, and this one takes the player's
// language on its buttons, opens with the location entry showing, and follows the theme variant
// the launcher took from the desktop (tema.hpp).
void Ventana::elegirCarpeta(const PedidoCarpeta& pedido, std::function<void(std::optional<fs::path>)> fin) {
    GtkWidget* dialogo = gtk_file_chooser_dialog_new(
        pedido.titulo.c_str(), opciones_.oculta ? nullptr : GTK_WINDOW(ventana_),
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, pedido.cancelar.c_str(), GTK_RESPONSE_CANCEL,
        pedido.aceptar.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    auto* selector = GTK_FILE_CHOOSER(dialogo);
    gtk_file_chooser_set_create_folders(selector, TRUE);
    gtk_file_chooser_set_local_only(selector, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialogo), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialogo), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialogo), GTK_WIN_POS_CENTER_ON_PARENT);
    if (!pedido.inicio.empty()) gtk_file_chooser_set_current_folder(selector, pedido.inicio.c_str());
    auto* datos = new std::function<void(std::optional<fs::path>)>(std::move(fin));
    g_signal_connect_data(
        dialogo, "response", G_CALLBACK(+[](GtkDialog* d, gint respuesta, gpointer f) {
            std::optional<fs::path> elegida;
            if (respuesta == GTK_RESPONSE_ACCEPT)
                if (char* nombre = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    elegida = fs::path(nombre);
                    g_free(nombre);
                }
            // The completion may replace this window's state; the dialog goes first.
            auto fin = std::move(*static_cast<std::function<void(std::optional<fs::path>)>*>(f));
            gtk_widget_destroy(GTK_WIDGET(d));
            fin(elegida);
        }),
        datos,
        [](gpointer f, GClosure*) { delete static_cast<std::function<void(std::optional<fs::path>)>*>(f); },
        GConnectFlags(0));
    gtk_widget_show(dialogo);
    // Within the launcher's window: GTK sizes a file chooser for the screen when it is shown, and
    // placed it for that size.
    constexpr int anchoDialogo = ancho - 120, altoDialogo = alto - 40;
    gtk_window_resize(GTK_WINDOW(dialogo), anchoDialogo, altoDialogo);
    if (!opciones_.oculta) {
        gint x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(ventana_), &x, &y);
        gtk_window_move(GTK_WINDOW(dialogo), x + (ancho - anchoDialogo) / 2, y + (alto - altoDialogo) / 2);
    }
    // The entry for a typed path, open from the start (Ctrl+L otherwise), holding the folder it opened
    // at, so the player sees where that is and can edit it.
    if (GtkWidget* w = buscarSelector(dialogo)) {
        std::string ruta = pedido.inicio.string();
        if (!ruta.empty() && ruta.back() != '/') ruta += '/';
        g_signal_emit_by_name(w, "location-popup", ruta.c_str());
    }
}

void Ventana::revelar(const fs::path& ruta, std::function<void(bool)> fin) {
    plataforma::revelar(ruta, std::move(fin));
}

bool Ventana::abrirUrl(const std::string& url) {
    return plataforma::abrirUrl(url);
}

void Ventana::seguirEnlace(const std::string& url) {
    if (enlaces_.permitir(LimiteEnlaces::Reloj::now())) return (void)abrirUrl(url);
    // Only the scheme and host: the rest of an address may carry what a log must not keep.
    if (anotar) anotar("enlace descartado, uno cada 2 s: " + origenDe(url));
}

void Ventana::arrastrar() {
    if (!ventana_ || opciones_.oculta || !pulsada_) return;
    gtk_window_begin_move_drag(GTK_WINDOW(ventana_), static_cast<gint>(pulsada_->boton),
                               static_cast<gint>(pulsada_->x), static_cast<gint>(pulsada_->y),
                               pulsada_->tiempo);
    pulsada_.reset();
}

void Ventana::minimizar() {
    if (ventana_ && !opciones_.oculta) gtk_window_iconify(GTK_WINDOW(ventana_));
}

void Ventana::ocultar() {
    if (ventana_ && !opciones_.oculta) gtk_widget_hide(ventana_);
}

void Ventana::salir() {
    // Quitting during an order: the session may suspend again.
    soltarInhibicion();
    g_application_quit(G_APPLICATION(app_));
}

bool Ventana::enfocada() const {
    // In the snapshot mode nobody is away to be told anything.
    if (!ventana_ || opciones_.oculta) return true;
    return gtk_window_is_active(GTK_WINDOW(ventana_));
}

// GLib hands the notification to the desktop's service (org.gtk.Notifications or
// org.freedesktop.Notifications, or the portal in a sandbox) and says nothing when there is none; the
// freedesktop service is asked for its name alongside, so the log says why nothing showed. With
// app.mostrar as its default action, activating the notification brings the window back.
void Ventana::avisar(const std::string& titulo, const std::string& texto) {
    if (opciones_.oculta) return;
    GNotification* n = g_notification_new(titulo.c_str());
    g_notification_set_body(n, texto.c_str());
    g_notification_set_priority(n, G_NOTIFICATION_PRIORITY_NORMAL);
    g_notification_set_default_action(n, "app.mostrar");
    g_application_send_notification(G_APPLICATION(app_), "orden", n);
    g_object_unref(n);
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    if (!bus) {
        if (anotar) anotar("aviso sin mostrar: sin bus de sesión");
        return;
    }
    auto* nota = new std::function<void(const std::string&)>(anotar);
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* fuente, GAsyncResult* resultado, gpointer d) {
            std::unique_ptr<std::function<void(const std::string&)>> nota(
                static_cast<std::function<void(const std::string&)>*>(d));
            GError* e = nullptr;
            GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &e);
            if (r) return g_variant_unref(r);
            if (*nota)
                (*nota)(std::string("aviso quizá sin mostrar, sin servicio de notificaciones: ") +
                        e->message);
            g_error_free(e);
        },
        nota);
}

void Ventana::pedirAtencion() {
    if (!ventana_ || opciones_.oculta || gtk_window_is_active(GTK_WINDOW(ventana_))) return;
    gtk_window_set_urgency_hint(GTK_WINDOW(ventana_), TRUE);
}

void Ventana::ordenEnCurso(const std::optional<std::string>& motivo) {
    if (!ventana_ || opciones_.oculta) return;
    if (!motivo) return soltarInhibicion();
    if (inhibicion_ || inhibicionLogind_ >= 0) return;
    inhibicion_ =
        gtk_application_inhibit(app_, GTK_WINDOW(ventana_), GTK_APPLICATION_INHIBIT_SUSPEND, motivo->c_str());
    if (inhibicion_) return;
    // Neither the session manager nor the portal: logind itself.
    std::string error;
    inhibicionLogind_ = inhibirConLogind(*motivo, error);
    if (anotar)
        anotar(inhibicionLogind_ >= 0 ? "suspensión impedida por logind durante la orden"
                                      : "nada deja impedir la suspensión durante la orden: " + error);
}

void Ventana::soltarInhibicion() {
    if (inhibicion_) gtk_application_uninhibit(app_, inhibicion_);
    inhibicion_ = 0;
    if (inhibicionLogind_ >= 0) ::close(inhibicionLogind_);
    inhibicionLogind_ = -1;
}

} // namespace brimharrow
