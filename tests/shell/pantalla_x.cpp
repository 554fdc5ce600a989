#include "pantalla_x.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <thread>

namespace brimharrow::prueba {

struct PantallaX::Datos {
    Display* x = nullptr;

    // The launcher's window, if it exists (mapped or not).
    std::optional<Window> ventana() {
        Window raiz = DefaultRootWindow(x), padre = 0, *hijos = nullptr;
        unsigned n = 0;
        std::optional<Window> r;
        if (!XQueryTree(x, raiz, &raiz, &padre, &hijos, &n)) return r;
        for (unsigned i = 0; i < n && !r; ++i) {
            XClassHint clase{};
            if (!XGetClassHint(x, hijos[i], &clase)) continue;
            // Compared before the class strings are freed; the size then tells the 960x600 window
            // from others of the same class.
            const bool nuestra = clase.res_class && std::string(clase.res_class) == "org.brimharrow.Lanzador";
            if (clase.res_name) XFree(clase.res_name);
            if (clase.res_class) XFree(clase.res_class);
            XWindowAttributes a;
            if (nuestra && XGetWindowAttributes(x, hijos[i], &a) && a.width == 960 && a.height == 600)
                r = hijos[i];
        }
        if (hijos) XFree(hijos);
        return r;
    }

    // The mapped top-level window titled `titulo`.
    std::optional<Window> titulada(const std::string& titulo) {
        Window raiz = DefaultRootWindow(x), padre = 0, *hijos = nullptr;
        unsigned n = 0;
        std::optional<Window> r;
        if (!XQueryTree(x, raiz, &raiz, &padre, &hijos, &n)) return r;
        for (unsigned i = 0; i < n && !r; ++i) {
            char* nombre = nullptr;
            XWindowAttributes a;
            // Only a viewable window will do: the server refuses the input focus to one that is
            // not.
            if (XFetchName(x, hijos[i], &nombre) && nombre && titulo == nombre &&
                XGetWindowAttributes(x, hijos[i], &a) && a.map_state == IsViewable)
                r = hijos[i];
            if (nombre) XFree(nombre);
        }
        if (hijos) XFree(hijos);
        return r;
    }

    // One key pressed and let go, with `con` held (0 for none).
    void tecla(KeySym ks, KeySym con = 0) {
        const KeyCode kc = XKeysymToKeycode(x, ks);
        const KeyCode mod = con ? XKeysymToKeycode(x, con) : 0;
        // The modifier goes down before the key and up after it, so it covers both key events and
        // is not left held for the next one.
        if (mod) XTestFakeKeyEvent(x, mod, True, CurrentTime);
        XTestFakeKeyEvent(x, kc, True, CurrentTime);
        XTestFakeKeyEvent(x, kc, False, CurrentTime);
        if (mod) XTestFakeKeyEvent(x, mod, False, CurrentTime);
        XSync(x, False);
        // The field completes paths as they are typed: a player's pace.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

PantallaX::PantallaX(const std::string& nombre) : d_(std::make_unique<Datos>()) {
    d_->x = XOpenDisplay(nombre.c_str());
    // A window may go while the windows are looked through (a dialog closed, a web view's own): its
    // error is no failure of the test, which only looks again. Xlib's default handler would exit.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
}

PantallaX::~PantallaX() {
    if (d_->x) XCloseDisplay(d_->x);
}

bool PantallaX::abierta() const {
    return d_->x != nullptr;
}

bool PantallaX::visible() {
    auto v = d_->ventana();
    XWindowAttributes a;
    return v && XGetWindowAttributes(d_->x, *v, &a) && a.map_state == IsViewable;
}

bool PantallaX::cerrar() {
    auto v = d_->ventana();
    if (!v) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = *v;
    e.xclient.message_type = XInternAtom(d_->x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_->x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d_->x, *v, False, NoEventMask, &e);
    // No reply is awaited here, so without the flush the event could stay in Xlib's buffer.
    XFlush(d_->x);
    return true;
}

bool PantallaX::escribir(const std::string& titulo, const std::string& texto) {
    const auto v = d_->titulada(titulo);
    if (!v) return false;
    XSetInputFocus(d_->x, *v, RevertToParent, CurrentTime);
    XSync(d_->x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Control+A selects the field's text, so the first character typed replaces it.
    d_->tecla(XK_a, XK_Control_L);
    for (const char c : texto) {
        // Printable ASCII characters are their own keysyms; those on a key's second level need Shift.
        const KeySym ks = static_cast<unsigned char>(c);
        const KeyCode kc = XKeysymToKeycode(d_->x, ks);
        // A character with no key on this layout stops the typing: what came before stays in the
        // field and Return is not sent.
        if (kc == 0) return false;
        // On a US layout, 'a' is its key's first level and goes alone; 'A' shares that key,
        // differs from 'a' and so gets Shift.
        d_->tecla(ks, XkbKeycodeToKeysym(d_->x, kc, 0, 0) == ks ? 0 : XK_Shift_L);
    }
    d_->tecla(XK_Return);
    return true;
}

} // namespace brimharrow::prueba
