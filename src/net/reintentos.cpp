#include "net/reintentos.hpp"

#include <thread>

#include "fallos/fallo.hpp"
#include "net/mando.hpp"
#include "net/peticion.hpp"
#include "net/red.hpp"

namespace brimharrow {

bool Reintentos::correr(const std::function<bool(const Intento&)>& intento) const {
    bool nueva = false;
    for (int n = 0;;) {
        if (mando) {
            mando->esperarSuelto();
            if (mando->cancelado()) throw Cancelado{};
        }
        std::exception_ptr error;
        try {
            return intento(Intento{n, nueva});
        } catch (const ConexionVieja& v) {
            if (!nueva) {
                nueva = true; // at once, and not an attempt
                continue;
            }
            error = std::make_exception_ptr(static_cast<const Fallo&>(v));
        } catch (const OtraFuente& f) {
            if (!otraFuente) {
                error = std::current_exception();
            } else {
                if (!f.conservar() && empezarDeNuevo) empezarDeNuevo();
                nueva = false;
                continue; // another source, at once: the mirror's fault uses no attempt
            }
        } catch (const Cancelado&) {
            if (!mando || mando->cancelado()) throw;
            nueva = false;
            continue; // a pause: no attempt used
        } catch (...) {
            error = std::current_exception();
        }
        nueva = false;
        if (mando && mando->cancelado()) throw Cancelado{};
        const TrasFallo tras = decidir ? decidir(error) : TrasFallo::fallar;
        if (tras == TrasFallo::abandonar) return false;
        if (tras == TrasFallo::deNuevo && empezarDeNuevo) empezarDeNuevo();
        if (tras == TrasFallo::fallar || n >= intentos - 1) std::rethrow_exception(error);
        const auto espera = pausa * (n + 1);
        if (mando) {
            if (!mando->dormir(espera)) throw Cancelado{};
        } else if (espera.count() > 0) {
            std::this_thread::sleep_for(espera);
        }
        ++n;
    }
}

void pedirUnaVez(Red& red, Peticion peticion, Sumidero& sumidero) {
    Reintentos{}.correr([&](const Intento& i) {
        peticion.conexionNueva = i.conexionNueva;
        red.pedir(peticion, sumidero);
        return true;
    });
}

} // namespace brimharrow
