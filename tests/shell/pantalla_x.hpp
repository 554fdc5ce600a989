#pragma once
// The launcher's window on an X server, as the real-window tests see it: found by its class and
// size, mapped or not, closed the way a window manager closes it. Xlib stays in its own file: its
// macros (None, Bool, Status…) clash with the tests' headers.

#include <memory>
#include <string>

namespace brimharrow::prueba {

class PantallaX {
  public:
    explicit PantallaX(const std::string& nombre);
    ~PantallaX();
    PantallaX(const PantallaX&) = delete;
    PantallaX& operator=(const PantallaX&) = delete;

    bool abierta() const;
    // Whether the launcher's 960x600 window (WM_CLASS org.brimharrow.Lanzador) is mapped.
    bool visible();
    // Sends it WM_DELETE_WINDOW, as a window manager's close button does; false without the window.
    bool cerrar();
    // Types `texto` and Return into the mapped window titled `titulo` (a dialog), as a player's
    // keyboard does, after selecting what its focused field holds; false without that window. The
    // window is given the keyboard focus first: no window manager does it here.
    bool escribir(const std::string& titulo, const std::string& texto);

  private:
    struct Datos;
    std::unique_ptr<Datos> d_;
};

} // namespace brimharrow::prueba
