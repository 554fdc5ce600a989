#include "pantalla_x.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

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
};

PantallaX::PantallaX(const std::string& nombre) : d_(std::make_unique<Datos>()) {
    d_->x = XOpenDisplay(nombre.c_str());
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
    XSendEvent(d_->x, *v, False, NoEventMask, &e);
    XFlush(d_->x);
    return true;
}

} // namespace brimharrow::prueba
