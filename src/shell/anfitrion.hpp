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
    // may read that folder and nothing else. The window stays hidden until mostrar().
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
    // Shows the item, selected, in the file manager.
    virtual void revelar(const std::filesystem::path& ruta) = 0;
    // Opens an http(s) address in the player's browser.
    virtual void abrirUrl(const std::string& url) = 0;
    // Starts moving the window with the pointer button held down on the page, if there is one.
    virtual void arrastrar() = 0;
    virtual void minimizar() = 0;
    // Ends the application; the host then tells the controller to stop its work.
    virtual void salir() = 0;
};

} // namespace brimharrow
