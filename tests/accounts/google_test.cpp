/*
 * Runs the Google sign-in from both ends: the test takes the authorization address as the page
 * would, then connects to the loopback port named in it as the browser would. An attempt begins
 * with an address handed to one callback and ends with one JSON result handed to another; both
 * land in mailboxes the test thread waits on. The port, challenge and state parsed out of the
 * address are what later requests and checks are built from. The first tests cover the encoding,
 * request parsing and fixed replies alone, and the later ones cover whole attempts, including
 * cancelling, time-outs and a local account server.
 */
#include "accounts/ajustes_cuentas.hpp"
#include "accounts/google.hpp"
#include "accounts/google_direccion.hpp"
#include "accounts/google_http.hpp"
#include "accounts/google_pkce.hpp"
#include "apoyo/esperar.hpp"
#include "servidor_cuentas.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace brimharrow {
namespace {

// What the page and the browser of these tests receive, in arrival order.
template <class T> class Buzon {
  public:
    void poner(T v) {
        std::lock_guard l(m_);
        cosas_.push_back(std::move(v));
        cv_.notify_all();
    }
    // Waits on the condition with a predicate, so an item that arrived before the call is returned
    // at once and a spurious wake-up is ignored. An empty optional means the limit passed, which
    // turns a result that never comes into a failed check instead of a hung test.
    std::optional<T> sacar(std::chrono::milliseconds limite = 10s) {
        std::unique_lock l(m_);
        if (!cv_.wait_for(l, limite, [&] { return !cosas_.empty(); })) return std::nullopt;
        T v = std::move(cosas_.front());
        cosas_.pop_front();
        return v;
    }
    // Does not wait: a zero says only that nothing has arrived up to now, so the tests call it
    // after some later exchange has finished.
    std::size_t cuantos() {
        std::lock_guard l(m_);
        return cosas_.size();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> cosas_;
};

// Returns a connected socket that the caller must close, or -1 when the connection is refused,
// with the socket already closed.
int conectar(int puerto) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Ten seconds for each receive. Without it, a listener that neither answers nor closes would
    // block recv, and the test, forever.
    timeval t{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Stops at the peer's close (0) and equally at an error or a receive time-out (-1), so an empty
// string alone does not tell a closed connection from a silent one.
std::string leerTodo(int s) {
    std::string todo;
    char b[4096];
    ssize_t n;
    while ((n = ::recv(s, b, sizeof b, 0)) > 0)
        todo.append(b, static_cast<std::size_t>(n));
    return todo;
}

// Acts as the browser: sends `peticion` and returns the whole reply; none when the port refuses.
std::optional<std::string> pedir(int puerto, const std::string& peticion) {
    int s = conectar(puerto);
    if (s < 0) return std::nullopt;
    ::send(s, peticion.data(), peticion.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    // The write side is shut down before reading, so the listener sees the end of the input even
    // for requests with no blank line, such as the empty one; the reply can still come back on the
    // open half.
    std::string r = leerTodo(s);
    ::close(s);
    return r;
}

// The target goes in as given, with no escaping: callers encode it themselves, or leave it
// malformed on purpose.
std::string get(const std::string& objetivo) {
    return "GET " + objetivo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: prueba\r\n\r\n";
}

const std::string k404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The length is passed in as text and not measured here, so the expected reply stays independent
// of any computation; RespuestasExactas checks both numbers against the real bodies.
std::string exito(const std::string& largo, const std::string& texto) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + largo +
           "\r\nConnection: close\r\n\r\n<!doctype html><meta charset=utf-8><title>Brimharrow</title><body "
           "style='background:#120b0c;color:#fee5a2;font:20px "
           "sans-serif;text-align:center;padding-top:20vh'>" +
           texto + "</body>";
}
// Content-Length counts bytes, not characters: the Spanish sentence has 58 characters but 59
// bytes, as ñ takes two in UTF-8, and the markup around it adds 170, which gives 229. The English
// one is 52 + 170 = 222. Changing a text means changing its number.
const std::string kExitoEs = exito("229", "Listo. Vuelve a Brimharrow; ya puedes cerrar esta pestaña.");
const std::string kExitoEn = exito("222", "Done. Go back to Brimharrow; you can close this tab.");

// The parts of an authorization address that change from one attempt to the next.
struct Direccion {
    int puerto = 0;
    std::string desafio;
    std::string estado;
};

// Matches the whole address, so an extra, missing or reordered parameter fails. The client id
// "cliente web+1" must appear as cliente%20web%2B1, since a bare + would read as a space in a
// query. On a mismatch it records a failure and returns port 0, which callers can test for.
Direccion analizar(const std::string& url, const std::string& punto = "http://127.0.0.1:8443/google/auth",
                   const std::string& idioma = "es") {
    const std::regex forma("^" + std::regex_replace(punto, std::regex(R"([.?])"), R"(\$&)") +
                           R"(\?client_id=cliente%20web%2B1&redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A(\d+))"
                           R"(&response_type=code&scope=openid%20email%20profile)"
                           R"(&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256)"
                           R"(&state=([A-Za-z0-9_-]{22})&hl=)" +
                           idioma + "&prompt=select_account$");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(url, m, forma)) << url;
    // Without this return, stoi would get an empty string and throw, hiding the message with the
    // address.
    if (m.empty()) return {};
    return {std::stoi(m[1]), m[2], m[3]};
}

// One Google object on a loopback account server, with the page and the browser of the test.
struct Prueba {
    explicit Prueba(Google::Plazos plazos = {.espera = 180s, .cola = 5s, .lectura = 10s})
        : google("http://127.0.0.1:8443/cuentas", "http://127.0.0.1:8443", plazos) {}

    // Blocks until the address has been handed over, so on return the port is known and the test
    // can connect. The callbacks hold this object's address, so it must stay where it is while an
    // attempt runs.
    Direccion iniciar(const std::string& idioma = "es") {
        google.iniciar(
            "cliente web+1", idioma, [this](const std::string& u) { urls.poner(u); },
            [this](json r) { resultados.poner(std::move(r)); });
        auto url = urls.sacar();
        EXPECT_TRUE(url.has_value());
        return url ? analizar(*url, "http://127.0.0.1:8443/google/auth", idioma) : Direccion{};
    }

    Buzon<std::string> urls;
    Buzon<json> resultados;
    // Declared last and so destroyed first, while the mailboxes its callbacks write to still
    // exist.
    Google google;
};

// Everything the process writes to standard output and error while it lives. What it caught is shown
// again if a test leaves early, so the failure's own message is not lost.
class Captura {
  public:
    Captura() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Captura() {
        if (!hecho_) std::fputs(terminar().c_str(), stderr);
    }
    // Ends both captures, so it may run only once for each object; the flag keeps the destructor
    // from running it again.
    std::string terminar() {
        hecho_ = true;
        return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }

  private:
    bool hecho_ = false;
};

// Polls by connecting until the port refuses. A probe that gets through is closed without sending
// anything, which the listener sees as an empty client.
bool cerrado(int puerto) {
    return prueba::esperarHasta([&] {
        const int s = conectar(puerto);
        if (s < 0) return true;
        ::close(s);
        return false;
    });
}

TEST(Pkce, DesafioS256YBase64url) {
    // RFC 7636, appendix B.
    const unsigned char octetos[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                     125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                     191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    EXPECT_EQ(google::base64url(std::string_view(reinterpret_cast<const char*>(octetos), sizeof octetos)),
              "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    // The challenge hashes the 43 characters of the verifier's text, not the 32 octets it was made
    // from.
    EXPECT_EQ(google::desafio("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(google::base64url(""), "");
    // There is no "=" padding. The byte fb is 11111011: its first six bits are 62, "-", and the
    // remaining 11 filled up with zeros is 48, "w". With ff after it the groups are 62, 63 and 60,
    // which gives "-_8".
    EXPECT_EQ(google::base64url("\xfb"), "-w");
    EXPECT_EQ(google::base64url("\xfb\xff"), "-_8");
    EXPECT_EQ(google::base64url("\xfb\xff\xbf"), "-_-_");

    auto a = google::aleatorio(32), b = google::aleatorio(32), e = google::aleatorio(16);
    ASSERT_TRUE(a && b && e);
    // 32 bytes are 256 bits, which need 43 characters of six bits; the 16 bytes of the state are
    // 128 bits and need 22.
    EXPECT_TRUE(std::regex_match(*a, std::regex("[A-Za-z0-9_-]{43}")));
    EXPECT_TRUE(std::regex_match(*e, std::regex("[A-Za-z0-9_-]{22}")));
    EXPECT_NE(*a, *b);
}

TEST(PeticionGoogle, ParametrosDeLaLineaDePeticion) {
    struct Caso {
        std::string trozo;
        std::optional<std::string> estado, codigo;
    };
    // In the expected columns an empty string is a parameter present with no text, while nullopt
    // is one that is absent or has no "=". Only the target on the first line counts, so a query in
    // a Referer header or after the first line break is not found. A + stays a plus, and one bad
    // byte or escape discards the valid parameters beside it too.
    const Caso casos[] = {
        {get("/?state=s1&code=c1"), "s1", "c1"},
        {"GET /x/y?code=4%2F0Ab%20c+d&state=s1 HTTP/1.1\r\n", "s1", "4/0Ab c+d"},
        {get("/?code=%C3%B1&state="), "", "ñ"},
        {get("/?state=a&state=b&code"), "a", std::nullopt}, // first one wins; no "=" is no value
        {get("/?state&state=b"), std::nullopt, std::nullopt},
        {get("/?state=s1&code=c1#frag"), "s1", "c1"},
        {get("/?state=s1&code=%zz"), std::nullopt, std::nullopt}, // bad escape: nothing parses
        {get("/?state=s1&code=%FF"), std::nullopt, std::nullopt}, // not UTF-8
        {get("/?state=s1&code=\xc3\xb1"), std::nullopt, std::nullopt},
        {get("/?state=s1&code=<c>"), std::nullopt, std::nullopt},
        {"GET /?state=s1&code=c1", "s1", "c1"},
        {"GET\r\n/?state=s1&code=c1 HTTP/1.1\r\n", std::nullopt, std::nullopt},
        {"GET  /?state=s1 HTTP/1.1\r\n", std::nullopt, std::nullopt}, // the target is the empty piece
        {"GET / HTTP/1.1\r\nReferer: /?state=s1&code=c1\r\n\r\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        auto lista = google::parametros(c.trozo);
        EXPECT_EQ(google::valor(lista, "state"), c.estado) << c.trozo;
        EXPECT_EQ(google::valor(lista, "code"), c.codigo) << c.trozo;
    }
}

TEST(PeticionGoogle, RespuestasExactas) {
    EXPECT_EQ(google::respuesta404(), k404);
    EXPECT_EQ(k404.size(), 64u);
    EXPECT_EQ(google::paginaExito("es"), kExitoEs);
    EXPECT_EQ(google::paginaExito("en"), kExitoEn);
    EXPECT_EQ(google::paginaExito("es-ES"), kExitoEn);
    // Skips the four bytes of the blank line that ends the headers and compares the body's real
    // size with the number written in them.
    EXPECT_EQ(kExitoEs.substr(kExitoEs.find("\r\n\r\n") + 4).size(), 229u);
    EXPECT_EQ(kExitoEn.substr(kExitoEn.find("\r\n\r\n") + 4).size(), 222u);
}

TEST(DireccionGoogle, PuntoDeAutorizacionSegunElHostDeLaApi) {
    const std::pair<std::string, std::string> casos[] = {
        {"http://127.0.0.1:8443/cuentas", "http://127.0.0.1:8443/google/auth"},
        {"https://127.0.0.1/cuentas", "https://127.0.0.1/google/auth"},
        {"https://cuentas.brimharrow.example/cuentas", std::string(google::puntoGoogle)},
        {"http://localhost:8443/cuentas", std::string(google::puntoGoogle)},
        {"http://127.0.0.10:8443/cuentas", std::string(google::puntoGoogle)},
    };
    for (const auto& [base, punto] : casos)
        EXPECT_EQ(google::puntoAutorizacion(base, AjustesCuentas::origenDe(base)), punto) << base;
}

TEST(Google, InicioDeSesionCompletoEnAmbosIdiomas) {
    const std::tuple<std::string, std::string> casos[] = {
        {"es", kExitoEs}, {"en", kExitoEn}, {"fr", kExitoEn}};
    for (const auto& [idioma, pagina] : casos) {
        SCOPED_TRACE(idioma);
        // Built before the sign-in object and read after the inner block has destroyed it, so
        // output written during its shutdown is caught as well.
        Captura captura;
        {
            Prueba p;
            Direccion d = p.iniciar(idioma);
            ASSERT_GT(d.puerto, 0);

            // Any path; "code" and "error" together count as a success.
            EXPECT_EQ(pedir(d.puerto, get("/callback?state=" + d.estado + "&code=4%2F0Ab-X&error=x")),
                      pagina);
            auto r = p.resultados.sacar();
            ASSERT_TRUE(r);
            // The same text as the redirect_uri in the address, with no trailing slash: OAuth
            // requires the code exchange to repeat that value exactly.
            std::string vuelta = "http://127.0.0.1:" + std::to_string(d.puerto);
            ASSERT_EQ(r->size(), 4u) << r->dump();
            EXPECT_EQ(r->at("ok"), true);
            EXPECT_EQ(r->at("codigo"), "4/0Ab-X");
            EXPECT_EQ(r->at("vuelta"), vuelta);
            std::string verificador = r->at("verificador");
            EXPECT_TRUE(std::regex_match(verificador, std::regex("[A-Za-z0-9_-]{43}")));
            // Ties the two ends together: the verifier first appears in the result, and its hash
            // must be the challenge sent out in the address.
            EXPECT_EQ(google::desafio(verificador), d.desafio);

            // The browser's icon request right after, and a replayed redirect: 404, nothing more ends.
            EXPECT_EQ(pedir(d.puerto, get("/favicon.ico")), k404);
            EXPECT_EQ(pedir(d.puerto, get("/?state=" + d.estado + "&code=otro")), k404);
            EXPECT_EQ(p.resultados.cuantos(), 0u);
        }
        // Nothing is printed, least of all the code, the verifier or the state.
        EXPECT_EQ(captura.terminar(), "");
    }
}

TEST(Google, PeticionesAjenasReciben404YElIntentoSigue) {
    Prueba p;
    Direccion d = p.iniciar();
    std::string otro = d.estado;
    // Changes the last character to one that surely differs, keeping length and alphabet, so only
    // a comparison of the full state can tell the two apart.
    otro.back() = otro.back() == 'A' ? 'B' : 'A';
    const std::string ajenas[] = {
        get("/favicon.ico"),
        get("/?state=" + otro + "&code=c1"),     // one character off
        get("/?code=c1"),                        // no state
        get("/?state&code=c1"),                  // state without a value
        get("/?state=" + d.estado),              // neither code nor error
        get("/?STATE=" + d.estado + "&code=c1"), // names are exact
        "POST /?code=c1&state=" + otro + " HTTP/1.1\r\n\r\n",
        "\r\n",
        std::string(20000, 'x'),
    };
    for (const auto& peticion : ajenas)
        EXPECT_EQ(pedir(d.puerto, peticion), k404) << peticion.substr(0, 80);
    // A client that connects and sends nothing before closing.
    EXPECT_EQ(pedir(d.puerto, ""), k404);
    EXPECT_EQ(p.resultados.cuantos(), 0u);

    // The same attempt must still be open after all the refusals, and the order of the parameters
    // must not matter.
    EXPECT_EQ(pedir(d.puerto, get("/?code=c1&state=" + d.estado)), kExitoEs);
    auto r = p.resultados.sacar();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at("codigo"), "c1");
}

TEST(Google, RespuestaDeErrorDelProveedor) {
    const std::pair<std::string, std::string> casos[] = {
        {"access_denied", "cancelado"}, {"server_error", "error"}, {"", "error"}};
    for (const auto& [error, motivo] : casos) {
        Prueba p;
        Direccion d = p.iniciar("en");
        // The player sees the closing page either way.
        EXPECT_EQ(pedir(d.puerto, get("/?error=" + error + "&state=" + d.estado)), kExitoEn);
        // Only access_denied counts as the player's own cancelling; other values, even an empty
        // one, give "error". An optional left empty by a time-out compares unequal, so a missing
        // result fails here too.
        EXPECT_EQ(p.resultados.sacar(), (json{{"ok", false}, {"motivo", motivo}})) << error;
    }
}

TEST(Google, CancelarSoloTerminaUnIntentoEnCurso) {
    // The short tail lets the port close soon after the cancel, which the check with cerrado waits
    // for.
    Prueba p({.espera = 180s, .cola = 50ms, .lectura = 10s});
    p.google.cancelar(); // nothing in progress: no result at all
    Direccion d = p.iniciar();
    p.google.cancelar();
    EXPECT_EQ(p.resultados.sacar(), (json{{"ok", false}, {"motivo", "cancelado"}}));
    p.google.cancelar();
    // After its short tail the old listener is gone.
    EXPECT_TRUE(cerrado(d.puerto));
    // A result from the cancel before the start, or from the second one after the end, would still
    // be in the mailbox, as only one was taken out.
    EXPECT_EQ(p.resultados.cuantos(), 0u);
}

TEST(Google, UnIntentoNuevoTerminaElAnteriorPrimero) {
    Prueba p;
    std::mutex m;
    std::vector<std::string> orden;
    auto anotar = [&](std::string s) {
        std::lock_guard l(m);
        orden.push_back(std::move(s));
    };
    Direccion a = p.iniciar();
    Buzon<std::string> urlB;
    p.google.iniciar(
        "cliente web+1", "es",
        [&](const std::string& u) {
            // Notes how many results the first attempt had delivered when the second one opened
            // its address: "abrir tras 1" proves that the old attempt was told of its end first.
            anotar("abrir tras " + std::to_string(p.resultados.cuantos()));
            urlB.poner(u);
        },
        [&](json r) { anotar("fin " + r.dump()); });
    auto u = urlB.sacar();
    ASSERT_TRUE(u);
    EXPECT_EQ(p.resultados.sacar(), (json{{"ok", false}, {"motivo", "cancelado"}}));
    Direccion b = analizar(*u);
    EXPECT_NE(a.puerto, b.puerto);
    EXPECT_NE(a.estado, b.estado);
    EXPECT_NE(a.desafio, b.desafio);

    // The old listener and the old state are worth nothing any more.
    EXPECT_EQ(pedir(a.puerto, get("/?code=c1&state=" + a.estado)), k404);
    // The two refusals have different causes: port a still answers during its tail though its
    // attempt is over, while port b has a live attempt whose state does not match.
    EXPECT_EQ(pedir(b.puerto, get("/?code=c1&state=" + a.estado)), k404);
    EXPECT_EQ(pedir(b.puerto, get("/?code=c2&state=" + b.estado)), kExitoEs);
    std::lock_guard l(m);
    ASSERT_EQ(orden.size(), 2u);
    EXPECT_EQ(orden[0], "abrir tras 1");
    // Drops the four characters of "fin " to leave the JSON.
    EXPECT_EQ(json::parse(orden[1].substr(4)).at("codigo"), "c2");
    EXPECT_EQ(p.resultados.cuantos(), 0u);
}

TEST(Google, SinVueltaDelNavegadorTerminaPorTiempo) {
    // The wait is short but the tail is long, so a redirect that comes too late meets a 404 and
    // not a refused connection.
    Prueba p({.espera = 200ms, .cola = 5s, .lectura = 10s});
    Direccion d = p.iniciar();
    EXPECT_EQ(p.resultados.sacar(), (json{{"ok", false}, {"motivo", "tiempo"}}));
    EXPECT_EQ(pedir(d.puerto, get("/?code=tarde&state=" + d.estado)), k404);
    EXPECT_EQ(p.resultados.cuantos(), 0u);
}

TEST(Google, UnClienteCalladoNoRetieneLaEscucha) {
    Prueba p({.espera = 180s, .cola = 5s, .lectura = 300ms});
    Direccion d = p.iniciar();
    // Connects first and sends nothing, so the real redirect has to be served while this
    // connection is still open.
    int callado = conectar(d.puerto);
    ASSERT_GE(callado, 0);
    EXPECT_EQ(pedir(d.puerto, get("/?code=c1&state=" + d.estado)), kExitoEs);
    EXPECT_TRUE(p.resultados.sacar());
    // Closed by the listener's deadline, not by the test's own receive time-out.
    EXPECT_EQ(leerTodo(callado), "");
    char b;
    // After an orderly close recv returns 0 again, whereas the socket's own time-out would give
    // -1; leerTodo returns an empty string for both.
    EXPECT_EQ(::recv(callado, &b, 1, 0), 0);
    ::close(callado);
}

TEST(Google, ConLaApiFueraDelBucleLocalAbreGoogle) {
    Buzon<std::string> urls;
    Google g("https://cuentas.brimharrow.example/cuentas", "https://cuentas.brimharrow.example");
    // The callback only stores the address, so no browser opens. The attempt is still running when
    // the object is destroyed at the end of the test.
    g.iniciar(
        "cliente web+1", "en", [&](const std::string& u) { urls.poner(u); }, [](json) {});
    auto u = urls.sacar();
    ASSERT_TRUE(u);
    EXPECT_GT(analizar(*u, std::string(google::puntoGoogle), "en").puerto, 0);
}

TEST(Google, ElNavegadorSigueLaRedireccionDelServidorDeCuentasLocal) {
    for (bool negar : {false, true}) {
        SCOPED_TRACE(negar);
        prueba::ServidorCuentas servidor;
        // Set before the authorization page is requested, as that request is where the server's
        // answer is decided.
        servidor.estado().negarGoogle(negar);
        const std::string origen = AjustesCuentas::origenDe(servidor.base());
        Buzon<std::string> urls;
        Buzon<json> resultados;
        Google g(servidor.base(), origen);
        g.iniciar(
            "cliente web+1", "es", [&](const std::string& u) { urls.poner(u); },
            [&](json r) { resultados.poner(std::move(r)); });
        auto u = urls.sacar();
        ASSERT_TRUE(u);
        Direccion d = analizar(*u, origen + "/google/auth");

        // The browser: the authorization page, then wherever its 302 points.
        httplib::Client navegador(origen);
        navegador.enable_server_certificate_verification(false);
        // The client already holds the origin, so only the path and query are passed. httplib does
        // not follow redirects unless told to, which leaves the 302 and its Location to be
        // inspected.
        auto autorizacion = navegador.Get(u->substr(origen.size()));
        ASSERT_TRUE(autorizacion);
        ASSERT_EQ(autorizacion->status, 302);
        const std::string vuelta = "http://127.0.0.1:" + std::to_string(d.puerto);
        std::string destino = autorizacion->get_header_value("Location");
        // rfind from position 0 is a prefix test: the redirect must go to this attempt's port,
        // with a slash before the query.
        ASSERT_EQ(destino.rfind(vuelta + "/?", 0), 0u) << destino;
        EXPECT_EQ(pedir(d.puerto, get(destino.substr(vuelta.size()))), kExitoEs);

        auto r = resultados.sacar();
        ASSERT_TRUE(r);
        if (negar) {
            EXPECT_EQ(*r, (json{{"ok", false}, {"motivo", "cancelado"}}));
        } else {
            EXPECT_EQ(r->at("ok"), true);
            EXPECT_EQ(r->at("vuelta"), vuelta);
            // Compares the decoded code with the raw text of the Location, which works as long as
            // the server's codes hold no characters that need escaping.
            EXPECT_NE(destino.find("code=" + r->at("codigo").get<std::string>()), std::string::npos);
            EXPECT_EQ(google::desafio(r->at("verificador").get<std::string>()), d.desafio);
        }
    }
}

} // namespace
} // namespace brimharrow
