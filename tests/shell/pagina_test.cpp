/*
 * Checks how the page's addresses map to files of the ui folder, where a navigation may go, the
 * policy sent with the page, and the MIME type chosen for a file. Each test calls functions of
 * `pagina` directly, with no window or controller. The file lookup runs against a temporary folder
 * with real files and links, and the policy is compared with the one written in the real index
 * page.
 */
#include "shell/pagina.hpp"

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"

namespace brimharrow::prueba {
namespace {

namespace fs = std::filesystem;
using pagina::Destino;

TEST(Pagina, SoloLosArchivosDeLaCarpetaUi) {
    CarpetaTemporal dir;
    escribir(dir / "ui/index.html", "<p>");
    escribir(dir / "ui/js/app.js", "1");
    escribir(dir / "ui/con espacio.css", "a");
    escribir(dir / "secreto.txt", "no");
    // Two links with names inside ui: this one leads out of the folder and must be refused, the
    // next stays inside and must be served.
    fs::create_symlink(dir / "secreto.txt", dir / "ui/fuera.txt");
    fs::create_symlink(dir / "ui/index.html", dir / "ui/dentro.html");
    const auto ui = dir / "ui";
    // A refusal must not come merely from a missing file: js%2f..%2f..%2fsecreto.txt decodes to
    // js/../../secreto.txt, which climbs from ui/js to the secreto.txt that exists beside ui.
    const std::pair<std::string, std::optional<fs::path>> casos[] = {
        {"brimharrow://lanzador/index.html", ui / "index.html"},
        {"brimharrow://lanzador/index.html?x=1#a", ui / "index.html"},
        {"brimharrow://lanzador/js/app.js", ui / "js/app.js"},
        {"brimharrow://lanzador/con%20espacio.css", ui / "con espacio.css"},
        {"brimharrow://lanzador/dentro.html", ui / "index.html"},
        {"brimharrow://lanzador/fuera.txt", std::nullopt},
        {"brimharrow://lanzador/../secreto.txt", std::nullopt},
        {"brimharrow://lanzador/%2e%2e/secreto.txt", std::nullopt},
        {"brimharrow://lanzador/js%2f..%2f..%2fsecreto.txt", std::nullopt},
        {"brimharrow://lanzador/js/./app.js", std::nullopt},
        {"brimharrow://lanzador//etc/passwd", std::nullopt},
        {"brimharrow://lanzador/index.html%00.png", std::nullopt},
        {"brimharrow://lanzador/%zz", std::nullopt},
        {"brimharrow://lanzador/js", std::nullopt},
        {"brimharrow://lanzador/", std::nullopt},
        {"brimharrow://otro/index.html", std::nullopt},
        {"file://" + (ui / "index.html").string(), std::nullopt},
    };
    for (const auto& [uri, esperado] : casos) {
        auto r = pagina::archivoDe(ui, uri);
        if (esperado) {
            ASSERT_TRUE(r) << uri;
            // The answer is the resolved path, so dentro.html yields index.html, the link's
            // target.
            EXPECT_EQ(*r, fs::canonical(*esperado)) << uri;
        } else {
            EXPECT_FALSE(r) << uri << " -> " << r->string();
        }
    }
}

TEST(Pagina, DestinoDeUnaNavegacion) {
    EXPECT_EQ(pagina::destinoDe("brimharrow://lanzador/index.html"), Destino::pagina);
    EXPECT_EQ(pagina::destinoDe("https://brimharrow.example/notas"), Destino::navegador);
    EXPECT_EQ(pagina::destinoDe("HTTP://brimharrow.example/"), Destino::navegador);
    // httpx shows that the whole scheme counts, not just its first letters.
    for (const char* u : {"file:///etc/passwd", "about:blank", "javascript:alert(1)", "data:text/html,x",
                          "brimharrow://otro/x", "ftp://x/", "httpx://x", ""})
        EXPECT_EQ(pagina::destinoDe(u), Destino::ninguno) << u;
}

TEST(Pagina, LaCabeceraDiceLoMismoQueLaPaginaYNadaDeMarcos) {
    // The page's own <meta> policy, as the file says it today.
    const std::string indice = leer(BRIMHARROW_INDICE_PAGINA);
    const std::string marca = "http-equiv=\"Content-Security-Policy\" content=\"";
    const auto desde = indice.find(marca);
    ASSERT_NE(desde, std::string::npos);
    const auto inicio = desde + marca.size();
    // The policy quotes its keywords with single quotes, so the next double quote ends the
    // attribute.
    const std::string meta = indice.substr(inicio, indice.find('"', inicio) - inicio);
    // Browsers ignore frame-ancestors in a <meta> policy, so only the header can carry it.
    EXPECT_EQ(pagina::politica(), meta + "; frame-ancestors 'none'");
    EXPECT_TRUE(pagina::politica().starts_with("default-src 'self'")) << pagina::politica();
    EXPECT_EQ(pagina::politica().find("unsafe"), std::string::npos) << pagina::politica();
}

TEST(Pagina, TiposMime) {
    EXPECT_EQ(pagina::tipoDe("a/index.html"), "text/html");
    // The extension is matched whatever its case.
    EXPECT_EQ(pagina::tipoDe("app.JS"), "text/javascript");
    EXPECT_EQ(pagina::tipoDe("f.woff2"), "font/woff2");
    EXPECT_EQ(pagina::tipoDe("sin-extension"), "application/octet-stream");
}

} // namespace
} // namespace brimharrow::prueba
