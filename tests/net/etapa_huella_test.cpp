// The hashing stage in front of a sink: the digest covers the whole content whatever part of it the
// sink kept from before, and a content that starts again is hashed from its first byte.

#include "net/etapa_huella.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "net/peticion.hpp"
#include "registros/huella.hpp"

namespace brimharrow {
namespace {

std::string sha256(const std::string& datos) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

// A sink that keeps the start of a content from before, as a partial file does, in memory.
class Guardado final : public Sumidero {
  public:
    Guardado(std::string conservado, bool legible) : datos(std::move(conservado)), legible(legible) {}
    std::string datos;
    bool legible;
    int lecturas = 0;

    void ajustar(Peticion& p) override {
        if (datos.empty())
            p.rango.reset();
        else
            p.rango = Rango{static_cast<std::int64_t>(datos.size()), -1};
    }
    bool releer(const Lector& leer) override {
        ++lecturas;
        if (!legible) {
            datos.clear();
            return false;
        }
        // In two pieces: the stage must hash them in order.
        leer(datos.data(), datos.size() / 2);
        leer(datos.data() + datos.size() / 2, datos.size() - datos.size() / 2);
        return true;
    }
    void empezar(std::int64_t desde) override {
        if (desde == 0) datos.clear();
    }
    void escribir(const char* d, std::size_t n) override { datos.append(d, n); }
};

TEST(EtapaHuella, CubreLoConservadoLoNuevoYEmpiezaDeNuevoCon200) {
    const std::string contenido = "el contenido entero, de principio a fin";
    struct Caso {
        std::string nombre;
        std::size_t conservados;  // bytes the sink holds before the request
        bool legible;             // whether it can read them back
        bool reinicio;            // the server sends the whole content instead of the rest
        std::int64_t desdePedido; // the range the request ends up asking for (0: none)
    };
    for (const auto& c : {Caso{"nada guardado", 0, true, false, 0}, Caso{"continuado", 12, true, false, 12},
                          Caso{"guardado ilegible", 12, false, false, 0},
                          Caso{"el servidor lo manda entero", 12, true, true, 12}}) {
        SCOPED_TRACE(c.nombre);
        Guardado sumidero(contenido.substr(0, c.conservados), c.legible);
        EtapaHuella etapa(sumidero);
        Peticion p;
        etapa.ajustar(p);
        EXPECT_EQ(p.rango ? p.rango->desde : 0, c.desdePedido);
        EXPECT_EQ(sumidero.lecturas, c.conservados > 0 ? 1 : 0);
        const std::size_t desde = c.reinicio ? 0 : static_cast<std::size_t>(c.desdePedido);
        etapa.empezar(static_cast<std::int64_t>(desde));
        // The body in pieces, as blocks come.
        for (std::size_t i = desde; i < contenido.size(); i += 7)
            etapa.escribir(contenido.data() + i, std::min<std::size_t>(7, contenido.size() - i));
        EXPECT_TRUE(etapa.huella().empty()) << "no digest before the end";
        etapa.terminar();
        EXPECT_EQ(sumidero.datos, contenido);
        EXPECT_EQ(etapa.huella(), sha256(contenido));
    }
}

// Tried again (a stale connection): the kept part is read again, not hashed twice.
TEST(EtapaHuella, UnSegundoAjusteNoCuentaDosVecesLoConservado) {
    const std::string contenido = "abcdefghijklmnopqrstuvwxyz";
    Guardado sumidero(contenido.substr(0, 10), true);
    EtapaHuella etapa(sumidero);
    Peticion p;
    etapa.ajustar(p);
    etapa.ajustar(p);
    etapa.empezar(10);
    etapa.escribir(contenido.data() + 10, contenido.size() - 10);
    etapa.terminar();
    EXPECT_EQ(etapa.huella(), sha256(contenido));
}

} // namespace
} // namespace brimharrow
