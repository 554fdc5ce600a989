#pragma once
// What the controller asks of the window that hosts the page. The desktop host implements it with
// GTK and WebKitGTK; tests with a recording fake. Every call is made on the main thread, and every
// completion is called there too.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brimharrow {

// The outcome of a snapshot: the PNG bytes, or why there are none.
struct Imagen {
    std::optional<std::string> png;
    std::string error;
};

// What the folder chooser shows: its texts, in the player's language, and the folder it opens at.
struct PedidoCarpeta {
    std::string titulo;
    std::string aceptar;  // the accept button
    std::string cancelar; // the cancel button
    std::filesystem::path inicio;
};

class Anfitrion {
  public:
    virtual ~Anfitrion() = default;

    // Builds the window and the web view and starts loading "index.html" of the folder `ui`; the page
    // may read that folder and nothing else. The window stays hidden until mostrar(). A host may build
    // the web view once the shown window has drawn its first frame (the page's background).
    virtual void cargar(const std::filesystem::path& ui) = 0;
    // Shows the window, gives it the keyboard and brings it in front of other applications.
    virtual void mostrar() = 0;
    // Evaluates script text in the page; its result and errors are ignored.
    virtual void evaluar(const std::string& script) = 0;
    // A picture of the whole web view.
    virtual void capturar(std::function<void(Imagen)> fin) = 0;
    // The folder chooser (folders only, new folders allowed, a path may be typed); `fin` gets the
    // chosen folder, or none when the player cancelled.
    virtual void elegirCarpeta(const PedidoCarpeta& pedido,
                               std::function<void(std::optional<std::filesystem::path>)> fin) = 0;
    // Shows the item, selected, in the file manager; `fin` (main thread) hears whether anything
    // could show it.
    virtual void revelar(const std::filesystem::path& ruta, std::function<void(bool)> fin) = 0;
    // Opens an http(s) address in the player's browser; false when no browser could be started.
    virtual bool abrirUrl(const std::string& url) = 0;
    // The same for a link of the page's (followed in it, or sent with "enlace"): a page script can
    // ask for links with no player at the controls, so these open at most one every 2 s; the others
    // are dropped.
    virtual void seguirEnlace(const std::string& url) = 0;
    // Whether the player has the window in front, with the keyboard: nothing to tell them then.
    virtual bool enfocada() const = 0;
    // A desktop notification; activating it brings the window back. Without a notification service
    // nothing shows, and the host notes it.
    virtual void avisar(const std::string& titulo, const std::string& texto) = 0;
    // Marks the window as wanting attention (the urgency hint) until the player comes back to it.
    virtual void pedirAtencion() = 0;
    // While an order runs (`motivo`, said to the session) the session is asked not to suspend; none
    // lets it again. A session that refuses is noted by the host.
    virtual void ordenEnCurso(const std::optional<std::string>& motivo) = 0;
    // Starts moving the window with the pointer button held down on the page, if there is one.
    virtual void arrastrar() = 0;
    virtual void minimizar() = 0;
    // Hides the window; the application goes on (mostrar() shows it again).
    virtual void ocultar() = 0;
    // Ends the application; the host then tells the controller to stop its work.
    virtual void salir() = 0;
};

} // namespace brimharrow
