/*
 * Runs a single GET into a size-capped memory sink; a failure leaves by exception, so the caller
 * never sees a partial text.
 */
#include "net/documento.hpp"

#include "net/peticion.hpp"
#include "net/reintentos.hpp"
#include "net/sumidero_memoria.hpp"

namespace brimharrow {

std::string documento(Red& red, const std::string& url, std::size_t limite, std::stop_token parar) {
    SumideroMemoria cuerpo(limite);
    Peticion p;
    p.url = url;
    p.parar = std::move(parar);
    pedirUnaVez(red, std::move(p), cuerpo);
    return cuerpo.tomar();
}

} // namespace brimharrow
