#pragma once
// The desktop host: one undecorated 960x600 window whose whole content is a WebKitGTK web view
// showing the launcher page. Navigation is locked to the page's own files; script messages posted
// to "nativo" by the page are handed to the controller. In the snapshot mode the window lives
// off screen: the page is laid out and painted but never shown.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "desktop/limite_enlaces.hpp"
#include "shell/anfitrion.hpp"
#include "shell/textos_escritorio.hpp"

namespace brimharrow {

class Ventana : public Anfitrion {
  public:
    struct Opciones {
        bool oculta = false;  // snapshot mode: render off screen, never show
        bool depurar = false; // the web inspector in the context menu
    };

    Ventana(GtkApplication* app, Opciones opciones);
    ~Ventana() override;
    Ventana(const Ventana&) = delete;
    Ventana& operator=(const Ventana&) = delete;

    // Set by the owner before cargar().
    std::function<void(const nlohmann::json&)> alMensaje;
    std::function<void()> alCargar;
    // The page is loaded again because its web process ended, before that load starts.
    std::function<void()> alRecargar;
    // The window's own close (the window manager's button, Alt+F4): the window stays until the
    // owner says; none: it closes.
    std::function<void()> alCerrar;
    // The launcher's diagnostics, when it keeps them (not in the snapshot mode).
    std::function<void(const std::string&)> anotar;
    // Shown over the page's background until the page has loaded; none: nothing.
    std::string textoDeCarga;
    // The words of the window's own message, in the player's language as it is when shown.
    std::function<const TextosEscritorio&()> textos;

    // The page's web process ended this many times within `ventanaDeCaidas`: the window says so
    // instead of loading the page again.
    static constexpr int caidasSeguidas = 3;
    static constexpr gint64 ventanaDeCaidas = 60 * G_USEC_PER_SEC;

    void cargar(const std::filesystem::path& ui) override;
    void mostrar() override;
    void evaluar(const std::string& script) override;
    void capturar(std::function<void(Imagen)> fin) override;
    void elegirCarpeta(const PedidoCarpeta& pedido,
                       std::function<void(std::optional<std::filesystem::path>)> fin) override;
    void revelar(const std::filesystem::path& ruta, std::function<void(bool)> fin) override;
    bool abrirUrl(const std::string& url) override;
    void arrastrar() override;
    void minimizar() override;
    void ocultar() override;
    void salir() override;
    bool enfocada() const override;
    void avisar(const std::string& titulo, const std::string& texto) override;
    void pedirAtencion() override;
    void ordenEnCurso(const std::optional<std::string>& motivo) override;

  private:
    struct Pulsacion {
        guint boton;
        gdouble x, y;
        guint32 tiempo;
    };

    GtkWidget* crearVista();
    // Builds the web view into the window and starts loading the page, once.
    void ponerVista();
    void redondear();
    void quitarAvisoDeCarga();
    // Sleep allowed again: the session's inhibit or logind's released.
    void soltarInhibicion();
    // A link of the page to a web address: to the browser, unless the page sent one there too lately.
    void seguirEnlace(const std::string& url) override;

    static void servir(WebKitURISchemeRequest* pedido, gpointer yo);
    static gboolean decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo,
                            gpointer yo);
    static void mensaje(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer yo);
    static void cambioDeCarga(WebKitWebView*, WebKitLoadEvent evento, gpointer yo);
    static void tituloDePagina(WebKitWebView* web, GParamSpec*, gpointer yo);
    static void procesoTerminado(WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer yo);
    // The page's web process ended so often that reloading it would loop: a plain message.
    void avisarCaidas();
    void recargar();
    static gboolean pulsar(GtkWidget*, GdkEventButton* e, gpointer yo);
    static gboolean soltar(GtkWidget*, GdkEventButton* e, gpointer yo);

    GtkApplication* app_;
    Opciones opciones_;
    std::filesystem::path ui_;
    GtkWidget* ventana_ = nullptr;
    WebKitWebView* web_ = nullptr;
    GtkWidget* avisoDeCarga_ = nullptr; // the loading notice, until the page has drawn itself
    guint relojAviso_ = 0;
    guint inhibicion_ = 0;                 // the session's cookie while an order runs
    int inhibicionLogind_ = -1;            // logind's inhibitor instead, when the session has none
    bool pintada_ = false;                 // the window has drawn its first frame
    GtkWidget* capas_ = nullptr;           // the web view under the loading notice
    guint relojVista_ = 0, idleVista_ = 0; // the web view's building, after the first frame
    std::optional<Pulsacion> pulsada_;
    std::deque<gint64> caidas_;        // when the page's web process ended lately (monotonic µs)
    GtkWidget* avisoCaidas_ = nullptr; // the message about them, while shown
    LimiteEnlaces enlaces_;
};

} // namespace brimharrow
