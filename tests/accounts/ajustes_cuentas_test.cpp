/*
 * Checks the pure string rules of the account settings: which base address is accepted, and how
 * origin and host are cut out of a URL. Nothing here touches the environment or the network.
 */
#include <gtest/gtest.h>

#include "accounts/ajustes_cuentas.hpp"

using namespace brimharrow::AjustesCuentas;

namespace {

TEST(AjustesCuentas, BaseAceptadaORechazada) {
    const std::string servidor = "https://10.0.0.5:8443";
    const std::string defecto = "https://10.0.0.5:8443/cuentas";
    struct Caso {
        std::optional<std::string> variable;
        std::string esperado;
    } casos[] = {
        {std::nullopt, defecto},
        {"http://127.0.0.1:8080/api-base", "http://127.0.0.1:8080/api-base"}, // unchanged, path kept
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://localhost:8080/api-base", defecto},
        {"http://127.0.0.2:8080", defecto},
        {"http://10.0.0.5/cuentas", defecto},
        {"https://cuentas.example.com", "https://cuentas.example.com"},
        {"https://localhost:9/x/", "https://localhost:9/x/"},
        {"HTTPS://cuentas.example.com", defecto}, // the scheme must be exactly "https"
        {"ftp://127.0.0.1", defecto},
        {"no es una url", defecto},
        {"", defecto},
    };
    for (const auto& c : casos)
        EXPECT_EQ(resolverBase(c.variable, servidor), c.esperado) << c.variable.value_or("(ninguna)");
    // A trailing slash on the server must not yield "//cuentas".
    EXPECT_EQ(resolverBase(std::nullopt, "https://10.0.0.5:8443/"), defecto);
}

TEST(AjustesCuentas, OrigenConPuertoSoloSiSeEscribe) {
    EXPECT_EQ(origenDe("https://10.0.0.5:8443/cuentas"), "https://10.0.0.5:8443");
    EXPECT_EQ(origenDe("https://cuentas.example.com/x/y"), "https://cuentas.example.com");
    // A written port stays, even 443, the https default.
    EXPECT_EQ(origenDe("https://cuentas.example.com:443"), "https://cuentas.example.com:443");
    EXPECT_EQ(origenDe("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    // Without a scheme there is no origin or host, and the result is empty.
    EXPECT_EQ(origenDe("sin esquema"), "");
    EXPECT_EQ(hostDe("http://127.0.0.1:8080/x"), "127.0.0.1");
    EXPECT_EQ(hostDe("/x"), "");
}

} // namespace
