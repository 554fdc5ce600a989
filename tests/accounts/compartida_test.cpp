// The process-wide client with its settings from the environment. Its own executable: the settings
// are fixed at their first use in a process.

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accounts/ajustes_cuentas.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "servidor_cuentas.hpp"

using namespace brimharrow;
using namespace brimharrow::prueba;
using nlohmann::json;

TEST(CuentasCompartida, AjustesDelEntornoFijadosAlPrimerUso) {
    ServidorCuentas servidor;
    CarpetaTemporal tmp;
    const std::string base = servidor.base();
    const auto archivo = tmp / "mi sesion.json";
    ::setenv("BRIMHARROW_CUENTAS", base.c_str(), 1);
    ::setenv("BRIMHARROW_SESION", archivo.c_str(), 1);

    EXPECT_EQ(AjustesCuentas::baseCuentas(), base);
    EXPECT_EQ(AjustesCuentas::origenCuentas(), servidor.http().url());
    EXPECT_EQ(AjustesCuentas::archivoSesion(), archivo);

    auto& c = Cuentas::compartida();
    EXPECT_EQ(c.get(), Cuentas::compartida().get());
    EXPECT_EQ(c->base(), base);
    auto r = c->api("POST", "/api/entrar",
                    json{{"correo", "prueba@brimharrow.test"}, {"clave", "brimharrow-prueba"}});
    ASSERT_EQ(r.estado, 200);
    EXPECT_TRUE(json::parse(leer(archivo)).contains(servidor.http().url()));

    // Later changes of the environment are not seen.
    ::setenv("BRIMHARROW_CUENTAS", "https://otro.example.com", 1);
    ::setenv("BRIMHARROW_SESION", (tmp / "otro.json").c_str(), 1);
    EXPECT_EQ(AjustesCuentas::baseCuentas(), base);
    EXPECT_EQ(AjustesCuentas::archivoSesion(), archivo);
}
