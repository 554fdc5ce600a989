// The account settings' defaults: a rejected BRIMHARROW_CUENTAS falls back to the release server +
// "cuentas", and the session file lives in the application-support folder. Its own executable: the
// settings are fixed at their first use in a process.

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/ajustes_cuentas.hpp"
#include "apoyo/carpeta_temporal.hpp"

using namespace brimharrow;

TEST(AjustesCuentasDefecto, ServidorMasCuentasYCarpetaDeSoporte) {
    prueba::CarpetaTemporal tmp;
    ::setenv("BRIMHARROW_SERVIDOR", "https://127.0.0.1:9443", 1);
    ::setenv("BRIMHARROW_CUENTAS", "http://localhost:8080/cuentas", 1); // http only on 127.0.0.1
    ::unsetenv("BRIMHARROW_SESION");
    ::setenv("XDG_DATA_HOME", tmp.ruta().c_str(), 1);

    // First use from several threads at once: one value.
    std::vector<std::string> vistas(8);
    std::vector<std::thread> hilos;
    for (auto& v : vistas)
        hilos.emplace_back(
            [&v] { v = AjustesCuentas::baseCuentas() + " " + AjustesCuentas::origenCuentas(); });
    for (auto& h : hilos)
        h.join();
    for (const auto& v : vistas)
        EXPECT_EQ(v, "https://127.0.0.1:9443/cuentas https://127.0.0.1:9443");
    EXPECT_EQ(AjustesCuentas::archivoSesion(), tmp / "Brimharrow Lanzador" / "sesion.json");
}
