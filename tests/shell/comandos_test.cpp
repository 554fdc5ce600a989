// The page's commands read as their types, and handed to the handler bound to each.

#include <set>

#include <gtest/gtest.h>

#include "shell/comandos.hpp"

namespace brimharrow {
namespace {

using nlohmann::json;

// One well-formed command of each kind, as the page posts it.
const json bienFormados[] = {
    {{"a", "listo"}},
    {{"a", "idioma"}},
    {{"a", "carpeta"}},
    {{"a", "instalar"}},
    {{"a", "reparar"}},
    {{"a", "reintentar"}},
    {{"a", "volver"}},
    {{"a", "cancelar"}},
    {{"a", "pausa"}},
    {{"a", "reanudar"}},
    {{"a", "jugar"}},
    {{"a", "inicio"}, {"modo", "ventana"}},
    {{"a", "api"}, {"id", 3}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
    {{"a", "olvidar"}},
    {{"a", "google"}, {"cliente", "c"}},
    {{"a", "google_no"}},
    {{"a", "abrir"}},
    {{"a", "enlace"}, {"url", "https://brimharrow.example/"}},
    {{"a", "vuelta"}},
    {{"a", "minimizar"}},
    {{"a", "cerrar"}},
    {{"a", "arrastrar"}},
    {{"a", "limite"}, {"bytes", 0}},
    {{"a", "mudar"}},
    {{"a", "usar"}},
    {{"a", "desinstalar"}},
    {{"a", "ocultar"}},
    {{"a", "salir"}},
    {{"a", "quedarse"}, {"si", false}},
    {{"a", "espejo"}, {"url", ""}},
    {{"a", "proxy"}, {"modo", "ninguno"}},
};

TEST(Comandos, CadaNombreEsSuComando) {
    std::set<std::size_t> vistos;
    for (const auto& posted : bienFormados) {
        const auto c = leerComando(posted);
        ASSERT_TRUE(c) << posted;
        EXPECT_EQ(nombreDe(c->comando), posted["a"].get<std::string>());
        EXPECT_TRUE(vistos.insert(c->comando.index()).second) << posted << ": two names, one command";
        EXPECT_FALSE(c->idioma);
    }
    EXPECT_EQ(vistos.size(), numeroDeComandos) << "a command the page may post is not in the list above";
}

TEST(Comandos, LasClavesSeLeenYSeComprueban) {
    const auto leer = [](json j) { return leerComando(j); };
    // What each command with keys reads, at the edges of what it takes.
    const auto limite = leer({{"a", "limite"}, {"bytes", comando::Limite::maximo}});
    ASSERT_TRUE(limite);
    EXPECT_EQ(std::get<comando::Limite>(limite->comando).bytes, comando::Limite::maximo);
    EXPECT_EQ(std::get<comando::Inicio>(leer({{"a", "inicio"}, {"modo", "completa"}})->comando).modo,
              "completa");
    EXPECT_TRUE(std::get<comando::Quedarse>(leer({{"a", "quedarse"}, {"si", true}})->comando).si);
    EXPECT_EQ(
        std::get<comando::Enlace>(leer({{"a", "enlace"}, {"url", "HTTP://X.example/a?b#c"}})->comando).url,
        "HTTP://X.example/a?b#c");
    EXPECT_EQ(std::get<comando::Google>(leer({{"a", "google"}, {"cliente", ""}})->comando).cliente, "");
    const auto api =
        leer({{"a", "api"}, {"id", -3}, {"metodo", "get"}, {"ruta", "/api/x"}, {"cuerpo", {{"x", 1}}}});
    ASSERT_TRUE(api);
    EXPECT_EQ(std::get<comando::Api>(api->comando).llamada.cuerpo, (json{{"x", 1}}));

    // The player's cache or mirror: a base URL as typed, or "" for none.
    const std::string largo = "http://cache.lan/" + std::string(comando::Espejo::maximo - 17, 'a');
    for (const std::string& url :
         std::vector<std::string>{"", "http://cache.lan:8080", "HTTPS://[::1]:8443/copia/", largo})
        EXPECT_EQ(std::get<comando::Espejo>(leer({{"a", "espejo"}, {"url", url}})->comando).url, url);

    // Dropped whole: not a command, or a key missing, of another kind or out of its range.
    const json malos[] = {
        json::array({"listo"}),
        "listo",
        nullptr,
        json::object(),
        {{"idioma", "en"}},
        {{"a", 5}},
        {{"a", "LISTO"}},
        {{"a", "listo "}},
        {{"a", std::string("listo\0", 6)}},
        {{"a", "desconocida"}, {"idioma", "en"}},
        {{"a", "limite"}},
        {{"a", "limite"}, {"bytes", -1}},
        {{"a", "limite"}, {"bytes", comando::Limite::maximo + 1}},
        {{"a", "limite"}, {"bytes", std::uint64_t{18'446'744'073'709'551'615u}}},
        {{"a", "limite"}, {"bytes", 2.5}},
        {{"a", "limite"}, {"bytes", "5"}},
        {{"a", "inicio"}},
        {{"a", "inicio"}, {"modo", "Completa"}},
        {{"a", "inicio"}, {"modo", 1}},
        {{"a", "quedarse"}, {"si", "si"}},
        {{"a", "quedarse"}, {"si", 1}},
        {{"a", "enlace"}},
        {{"a", "enlace"}, {"url", "javascript:alert(1)"}},
        {{"a", "enlace"}, {"url", "brimharrow://lanzador/index.html"}},
        {{"a", "enlace"}, {"url", " https://x.example/"}},
        {{"a", "enlace"}, {"url", json::array({"https://x.example/"})}},
        {{"a", "google"}},
        {{"a", "google"}, {"cliente", 12}},
        {{"a", "api"}, {"id", "7"}, {"metodo", "GET"}, {"ruta", "/api/sesion"}},
        {{"a", "api"}, {"id", 7}, {"metodo", "GET"}},
        {{"a", "espejo"}},
        {{"a", "espejo"}, {"url", nullptr}},
        {{"a", "espejo"}, {"url", json::array({"http://cache.lan"})}},
        // Not an absolute http or https URL with a host.
        {{"a", "espejo"}, {"url", "cache.lan:8080"}},
        {{"a", "espejo"}, {"url", "ftp://cache.lan/"}},
        {{"a", "espejo"}, {"url", "file:///srv/copia"}},
        {{"a", "espejo"}, {"url", "http://"}},
        {{"a", "espejo"}, {"url", "http://cache.lan:99999"}},
        // Spaces, control characters and text beyond ASCII: never part of a URL as sent.
        {{"a", "espejo"}, {"url", " http://cache.lan"}},
        {{"a", "espejo"}, {"url", "http://cache.lan/ "}},
        {{"a", "espejo"}, {"url", "http://cache.lan/a b"}},
        {{"a", "espejo"}, {"url", "http://cache.lan/\n"}},
        {{"a", "espejo"}, {"url", "http://cach\u00e9.lan/"}},
        // The release tree's paths are appended to it: a query or a fragment would swallow them.
        {{"a", "espejo"}, {"url", "http://cache.lan/?x=1"}},
        {{"a", "espejo"}, {"url", "http://cache.lan/#copia"}},
        {{"a", "espejo"}, {"url", largo + "a"}},
    };
    for (const auto& m : malos)
        EXPECT_FALSE(leerComando(m)) << m;
}

// The language comes with any command; a value that is no language of the page counts as none and
// leaves the command as it is.
TEST(Comandos, ElIdiomaVieneConCualquierComando) {
    const std::pair<json, std::optional<std::string>> casos[] = {
        {"es", "es"},         {"en", "en"},      {"fr", std::nullopt},
        {"EN", std::nullopt}, {3, std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& [idioma, leido] : casos) {
        const auto c = leerComando({{"a", "jugar"}, {"idioma", idioma}});
        ASSERT_TRUE(c) << idioma;
        EXPECT_EQ(c->idioma, leido) << idioma;
        EXPECT_TRUE(std::holds_alternative<comando::Jugar>(c->comando));
    }
}

TEST(Comandos, LaTablaLlevaCadaComandoASuManejador) {
    TablaDeComandos tabla;
    std::vector<std::string> hechos;
    tabla.atar<comando::Jugar>([&](const comando::Jugar&) { hechos.push_back("jugar"); });
    tabla.atar<comando::Limite>(
        [&](const comando::Limite& l) { hechos.push_back("limite " + std::to_string(l.bytes)); });
    EXPECT_FALSE(tabla.completa());
    tabla.despachar(comando::Limite{7});
    tabla.despachar(comando::Jugar{});
    tabla.despachar(comando::Reparar{}); // nobody bound: nothing
    EXPECT_EQ(hechos, (std::vector<std::string>{"limite 7", "jugar"}));
    // Bound again: the last handler is the one.
    tabla.atar<comando::Jugar>([&](const comando::Jugar&) { hechos.push_back("otra vez"); });
    tabla.despachar(comando::Jugar{});
    EXPECT_EQ(hechos.back(), "otra vez");
}

} // namespace
} // namespace brimharrow
