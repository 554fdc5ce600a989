/*
 * Turns a failure into text and tells a cancellation apart from a failure. Both text forms start
 * from the case stored when the Fallo was built: nombre gives its fixed name, clave returns that
 * as the key, and depuracion adds the quoted detail or the byte counts. The name strings are
 * static, so what() can hand one out without allocating.
 */
#include "fallos/fallo.hpp"

#include <cstdio>
#include <system_error>

namespace brimharrow {

Fallo Fallo::espacio(std::int64_t necesarios, std::int64_t libres) {
    // The text stays empty, so what() falls back to the name "espacio"; the counts are readable
    // only through their accessors and depuracion.
    Fallo f(Caso::espacio, {});
    f.necesarios_ = necesarios;
    f.libres_ = libres;
    return f;
}

const char* Fallo::nombre(Caso caso) noexcept {
    switch (caso) {
    case Caso::red:
        return "red";
    case Caso::espacio:
        return "espacio";
    case Caso::disco:
        return "disco";
    case Caso::otro:
        return "otro";
    case Caso::abierto:
        return "abierto";
    case Caso::programa:
        return "programa";
    case Caso::firma:
        return "firma";
    }
    return "otro";
}

std::string Fallo::clave() const {
    return nombre(caso_);
}

namespace {
std::string entrecomillado(const std::string& texto) {
    std::string s = "\"";
    // Read as unsigned char: where char is signed, bytes from 0x80 up would be negative and pass
    // the < 0x20 test, which would break UTF-8 text into escapes.
    for (unsigned char c : texto) {
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                s += buf;
            } else {
                s += static_cast<char>(c);
            }
        }
    }
    return s + "\"";
}
} // namespace

std::string Fallo::depuracion() const {
    switch (caso_) {
    case Caso::red:
    case Caso::disco:
    case Caso::otro:
    case Caso::firma:
        return clave() + "(" + entrecomillado(texto_) + ")";
    case Caso::espacio:
        return "espacio(" + std::to_string(necesarios_) + ", " + std::to_string(libres_) + ")";
    case Caso::abierto:
    case Caso::programa:
        return clave();
    }
    return clave();
}

std::string descripcionError(int codigoErrno) {
    return std::generic_category().message(codigoErrno);
}

bool esCancelado(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // An exception_ptr reveals its type only when rethrown; the catch-all keeps every other
        // type from escaping.
        std::rethrow_exception(error);
    } catch (const Cancelado&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace brimharrow
