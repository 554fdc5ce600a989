// The floor for the desktop start: a bare WebKitGTK window that loads the launcher's page the same
// way (the "brimharrow" scheme, secure, with a "nativo" message handler) and nothing else.
//   ventana_minima CARPETA_UI [RESPUESTAS]
// Prints "cuadro <microseconds since the epoch>" when the window draws its first frame and
// "listo <microseconds since the epoch>" when the page posts {a: "listo"}, then stays open
// until it is killed. So that the page ends on the same screen as in the launcher, it then runs each
// line of RESPUESTAS as a script (the launcher's state messages), and answers every account request
// as a server without accounts does (404).
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* carpeta;
static const char* respuestas;
static WebKitWebView* vista;

static const char* tipo_de(const char* nombre) {
    const char* punto = strrchr(nombre, '.');
    if (!punto) return "application/octet-stream";
    if (!strcmp(punto, ".html")) return "text/html";
    if (!strcmp(punto, ".js")) return "text/javascript";
    if (!strcmp(punto, ".css")) return "text/css";
    if (!strcmp(punto, ".svg")) return "image/svg+xml";
    if (!strcmp(punto, ".json")) return "application/json";
    if (!strcmp(punto, ".png")) return "image/png";
    if (!strcmp(punto, ".jpg")) return "image/jpeg";
    if (!strcmp(punto, ".webp")) return "image/webp";
    if (!strcmp(punto, ".woff2")) return "font/woff2";
    if (!strcmp(punto, ".ttf")) return "font/ttf";
    return "application/octet-stream";
}

static void servir(WebKitURISchemeRequest* pedido, gpointer datos) {
    (void)datos;
    const char* ruta = webkit_uri_scheme_request_get_path(pedido);
    // The page's files only: no way out of the folder.
    if (!ruta || strstr(ruta, "..")) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no existe");
        webkit_uri_scheme_request_finish_error(pedido, e);
        g_error_free(e);
        return;
    }
    char* archivo = g_build_filename(carpeta, ruta, NULL);
    char* bytes = NULL;
    gsize n = 0;
    GError* e = NULL;
    if (!g_file_get_contents(archivo, &bytes, &n, &e)) {
        webkit_uri_scheme_request_finish_error(pedido, e);
        g_error_free(e);
        g_free(archivo);
        return;
    }
    GInputStream* flujo = g_memory_input_stream_new_from_data(bytes, (gssize)n, g_free);
    webkit_uri_scheme_request_finish(pedido, flujo, (gint64)n, tipo_de(archivo));
    g_object_unref(flujo);
    g_free(archivo);
}

static void evaluar(const char* script) {
    webkit_web_view_evaluate_javascript(vista, script, -1, NULL, NULL, NULL, NULL, NULL);
}

static void responder(void) {
    char* texto = NULL;
    if (!respuestas || !g_file_get_contents(respuestas, &texto, NULL, NULL)) return;
    char** lineas = g_strsplit(texto, "\n", -1);
    for (char** l = lineas; *l; ++l)
        if (**l) evaluar(*l);
    g_strfreev(lineas);
    g_free(texto);
}

static void mensaje(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer datos) {
    (void)m;
    (void)datos;
    const gint64 ahora = g_get_real_time();
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    if (!jsc_value_is_object(v)) return;
    JSCValue* a = jsc_value_object_get_property(v, "a");
    char* texto = jsc_value_is_string(a) ? jsc_value_to_string(a) : NULL;
    if (texto && !strcmp(texto, "listo")) {
        printf("listo %" G_GINT64_FORMAT "\n", ahora);
        fflush(stdout);
        responder();
    } else if (texto && !strcmp(texto, "api")) {
        JSCValue* id = jsc_value_object_get_property(v, "id");
        if (jsc_value_is_number(id)) {
            char* script = g_strdup_printf(
                "window.instalador&&instalador.mensaje({\"t\":\"api\",\"id\":%d,\"estado\":404,\"d\":null})",
                jsc_value_to_int32(id));
            evaluar(script);
            g_free(script);
        }
        g_object_unref(id);
    }
    g_free(texto);
    g_object_unref(a);
}

// The window's first frame: "cuadro <microseconds since the epoch>", once.
static gboolean primerCuadro(GtkWidget* w, cairo_t* cr, gpointer datos) {
    (void)cr;
    (void)datos;
    printf("cuadro %" G_GINT64_FORMAT "\n", g_get_real_time());
    fflush(stdout);
    g_signal_handlers_disconnect_by_func(w, G_CALLBACK(primerCuadro), NULL);
    return FALSE;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "uso: ventana_minima CARPETA_UI [RESPUESTAS]\n");
        return 2;
    }
    carpeta = argv[1];
    respuestas = argc == 3 ? argv[2] : NULL;
    gtk_init(&argc, &argv);

    WebKitWebContext* contexto = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(contexto, "brimharrow", servir, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto),
                                                          "brimharrow");
    WebKitUserContentManager* contenido = webkit_user_content_manager_new();
    g_signal_connect(contenido, "script-message-received::nativo", G_CALLBACK(mensaje), NULL);
    webkit_user_content_manager_register_script_message_handler(contenido, "nativo");
    GtkWidget* web = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", contenido, NULL));
    vista = WEBKIT_WEB_VIEW(web);
    g_object_unref(contexto);
    g_object_unref(contenido);

    GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(ventana), 960, 600);
    g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(ventana, "draw", G_CALLBACK(primerCuadro), NULL);
    gtk_container_add(GTK_CONTAINER(ventana), web);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), "brimharrow://lanzador/index.html");
    gtk_widget_show_all(ventana);
    gtk_main();
    return 0;
}
