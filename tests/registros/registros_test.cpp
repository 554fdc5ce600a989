/*
 * Checks how records turn into JSON text and back: decodificar yields an empty optional for a
 * document it refuses, and codificar writes the compact form. Tables pair a text with whether it
 * must decode, and round trips demand the same record from its own text. The flujo functions are
 * then held to those two: pieces sent to a sink must join into what codificar gives, and a file
 * descriptor read up to a limit must give what decodificar gives. A Huellas built by hand takes
 * its entries through poner and is ended with cerrar before it is read. Fallo is tested by itself
 * at the end, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fallos/fallo.hpp"
#include "registros/flujo.hpp"
#include "registros/registros.hpp"

using namespace brimharrow;

namespace {

// A manifest needs a text version and an array of entries, while ejecutable may be absent, null or
// an entry. Sizes go by value rather than notation: 3.0 is accepted, 3.5 and "3" are not. They
// must also lie between 0 and 9223372036854775807, the largest signed 64-bit number, both one by
// one and added together, with the executable's size in the sum.
TEST(Registros, ManifiestoRequiereVersionYArchivos) {
    struct Caso {
        const char* json;
        // Whether decoding must give a record at all; the values read are checked in other tests.
        bool legible;
    } casos[] = {
        {R"({"version":"1.0","archivos":[]})", true},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3}],"ejecutable":null})", true},
        {R"({"archivos":[]})", false},
        {R"({"version":"1.0"})", false},
        {R"({"version":null,"archivos":[]})", false},
        {R"({"version":1,"archivos":[]})", false},
        {R"({"version":"1.0","archivos":{}})", false},
        {R"({"version":"1.0","archivos":[],"ejecutable":"x"})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":"3"}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3.5}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":3.0}]})", true},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775808}]})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":-1}]})", false},
        // The executable entry may join the list: its size counts like any other.
        {R"({"version":"1.0","archivos":[],"ejecutable":{"ruta":"a","sha256":"x","tamano":-1}})", false},
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775807}],
             "ejecutable":{"ruta":"b","sha256":"y","tamano":1}})",
         false},
        // Each size fits, their sum does not.
        {R"({"version":"1.0","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775807},
                                         {"ruta":"b","sha256":"y","tamano":1}]})",
         false},
        {R"([])", false},
        {R"({"version":"1.0","archivos":[]})"
         "x",
         false},
        {"", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(decodificar<Manifiesto>(c.json).has_value(), c.legible) << c.json;
}

// An optional key that is absent or null reads as none, but one present with the wrong type
// refuses the whole document, as publicado does with 7. Keys the record does not know, such as
// otra, are passed over.
TEST(Registros, OpcionalesAusentesONulosSonNinguno) {
    auto p = decodificar<Plataforma>(R"({"version":"2","otra":[1,2]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->version, "2");
    EXPECT_FALSE(p->manifiesto);
    EXPECT_FALSE(p->publicado);
    EXPECT_FALSE(decodificar<Plataforma>(R"({"version":"2","publicado":7})"));

    // An empty object is a full document here, so a caller must test versiones before using it.
    auto n = decodificar<Novedades>("{}");
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->versiones);
    auto v = decodificar<Version>(R"({"es":["uno","dos"],"en":null})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->es, (std::vector<std::string>{"uno", "dos"}));
    EXPECT_FALSE(v->en);
    // One element that is not text refuses the record; the good "uno" before it is not kept.
    EXPECT_FALSE(decodificar<Version>(R"({"es":["uno",2]})"));
}

// The time m is a floating-point number, yet a whole number in the text must do as well.
TEST(Registros, VistoAceptaSegundosEnterosYCacheConUnaEntradaMalaEsIlegible) {
    auto h = decodificar<Huellas>(R"({"a/b":{"t":10,"m":1700000000,"h":"ab"}})");
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(h->at("a/b").m, 1700000000.0);
    // The second entry lacks m, and that costs the whole cache: the sound entry "a" is not
    // returned alone.
    EXPECT_FALSE(decodificar<Huellas>(R"({"a":{"t":10,"m":1.5,"h":"ab"},"b":{"t":10,"h":"ab"}})"));
}

TEST(Registros, IdaYVuelta) {
    Manifiesto m{"1.4.2", {{"Contents/MacOS/Brimharrow", std::string(64, 'a'), 42}}, std::nullopt};
    std::string texto = codificar(m);
    EXPECT_EQ(texto.find("ejecutable"), std::string::npos) << "optional none is left out";
    // No value in m holds a space, so one found in the text could only come from the formatting.
    EXPECT_EQ(texto.find(' '), std::string::npos) << "compact";
    EXPECT_EQ(decodificar<Manifiesto>(texto), m);

    Marca marca{"1.4.1", fechaIso8601Ahora()};
    EXPECT_EQ(decodificar<Marca>(codificar(marca)), marca);
    // Twenty characters is the length of a form such as 2027-02-01T00:00:00Z: 10 for the date, the
    // T, 8 for the time and the Z.
    EXPECT_EQ(marca.fecha.size(), 20u);
    EXPECT_EQ(marca.fecha.back(), 'Z');

    // This time has 16 significant digits, so a writer that printed fewer would read back as a
    // different number and the entry would no longer compare equal.
    Huellas h{{"x", {7, 1700000000.123456, "cd"}}};
    EXPECT_EQ(decodificar<Huellas>(codificar(h)), h);

    // The text below gives manifiesto before clave and adds blanks and line breaks, so reading
    // must depend neither on the order of keys nor on the compact layout that codificar writes.
    ManifiestoGuardado g{"1|2|u", m};
    EXPECT_EQ(
        decodificar<ManifiestoGuardado>(" {\n \"manifiesto\" : " + codificar(m) + ", \"clave\":\"1|2|u\"}"),
        g);

    // The optional fields start unset, here and in the platform entry, so this first round trip
    // covers a document without them; the copy made next fills them in.
    VersionSitio s{{{"StandaloneOSX", {"3", "/m.json", std::nullopt}}}};
    EXPECT_EQ(decodificar<VersionSitio>(codificar(s)), s);

    // What a signed release adds, all optional: an older launcher reads the same document unchanged.
    VersionSitio firmado = s;
    firmado.plataformas["StandaloneOSX"].sha256 = "ab";
    firmado.plataformas["StandaloneOSX"].tamano = 90;
    firmado.numero = 12;
    firmado.caduca = "2027-02-01T00:00:00Z";
    firmado.espejos = std::vector<std::string>{"https://espejo.example/", "http://cache.lan:8080"};
    firmado.claves = "cd";
    EXPECT_EQ(decodificar<VersionSitio>(codificar(firmado)), firmado);
    EXPECT_EQ(decodificar<VersionSitio>(codificar(firmado))->plataformas, firmado.plataformas);
    // Each of these gives an optional key a value of the wrong type. Being optional allows a key
    // to be missing, not to be malformed.
    for (const char* malo :
         {R"({"plataformas":{},"numero":"12"})", R"({"plataformas":{},"espejos":"u"})",
          R"({"plataformas":{},"caduca":1})", R"({"plataformas":{"S":{"version":"1","tamano":"90"}}})"})
        EXPECT_FALSE(decodificar<VersionSitio>(malo)) << malo;

    // Indices are added to a copy because m must stay without them for the check that the key is
    // left out when empty.
    Manifiesto conIndices = m;
    conIndices.indices["cafe"] = {"beef", 36};
    EXPECT_EQ(decodificar<Manifiesto>(codificar(conIndices)), conIndices);
    EXPECT_EQ(codificar(m).find("indices"), std::string::npos) << "left out when empty";

    Firmas f{{{"aa", "bb"}, {"cc", "dd"}}};
    EXPECT_EQ(decodificar<Firmas>(codificar(f)), f);
    ListaClaves l{3, {{"aa", "2027-02-01T00:00:00Z"}}};
    EXPECT_EQ(decodificar<ListaClaves>(codificar(l)), l);
    // Unlike the optional fields above, firmas itself and both values of each signature are
    // required, so an empty object is refused too.
    for (const char* malo : {R"({"firmas":{}})", R"({"firmas":[{"clave":"aa"}]})", R"({})"})
        EXPECT_FALSE(decodificar<Firmas>(malo)) << malo;
    // Refused in turn for a missing numero, for a key entry with clave alone, and for a numero
    // that is not whole.
    for (const char* malo :
         {R"({"claves":[]})", R"({"numero":1,"claves":[{"clave":"aa"}]})", R"({"numero":1.5,"claves":[]})"})
        EXPECT_FALSE(decodificar<ListaClaves>(malo)) << malo;
}

// The lists of every file are read as a stream: the same rules, plus bounds on depth and on each text.
TEST(Registros, ListasLeidasEnFlujo) {
    // Inside the manifest's object this reaches profundidadMaxima + 1 levels. It sits under an
    // ignored key, so the bound must hold for skipped values as well.
    const std::string hondo =
        std::string(flujo::profundidadMaxima, '[') + std::string(flujo::profundidadMaxima, ']');
    const std::string llano = std::string(8, '[') + std::string(8, ']');
    // One character over textoMaximo, tried both as an ignored value and as an ignored key.
    const std::string largo = std::string(flujo::textoMaximo + 1, 'a');
    // A valid entry that the cases splice in as an array element, as the executable or as the
    // start of a bare array. Put between quotes, its own inner quotes end the text early and the
    // document is broken.
    const std::string entrada = R"({"ruta":"a","sha256":"x","tamano":3})";
    // Repeated keys need care in this table. A later value replaces an earlier one before sizes
    // are judged, so a list holding a size of -1 followed by an empty list is legible, and a null
    // ejecutable may follow a real one. A null after a good version, archivos or ruta is refused,
    // since those may not be null.
    struct Caso {
        // Held as std::string because the texts are assembled at run time and one has a NUL
        // inside, where a plain C string would end and lose the rest.
        std::string json;
        bool legible;
    } casos[] = {
        {R"({"version":"1","archivos":[],"otra":)" + llano + "}", true},
        {R"({"version":"1","archivos":[],"otra":)" + hondo + "}", false},
        {R"({"version":"1","archivos":[],"otra":")" + largo + R"("})", false},
        {R"({"version":"1","archivos":[],")" + largo + R"(":1})", false},
        {R"({"version":"1","archivos":[null]})", false},
        {R"({"version":"1","archivos":[[]]})", false},
        {R"({"version":"1","archivos":[")" + entrada + R"("]})", false},
        {R"({"version":"1","archivos":[)" + entrada + R"(],"otra":1e999})", false},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":3,"m":{"n":[1,{"o":null}]}}]})",
         true},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":3,"ruta":null}]})", false},
        {R"({"version":"1","archivos":[],"ejecutable":)" + entrada + R"(,"ejecutable":null})", true},
        {R"({"version":"1","archivos":[],"version":null})", false},
        {R"({"version":"1","archivos":[],"archivos":null})", false},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":-1}],"archivos":[]})", true},
        {"[" + entrada + "]", false},
        {R"("texto")", false},
        {"null", false},
        // The text's edges and encodings: a byte order mark, a NUL that ends the text, what follows a
        // document, UTF-8 broken or standing for a lone surrogate, numbers in their other forms.
        {"\xEF\xBB\xBF"
         R"({"version":"1","archivos":[]})",
         true},
        {"\xEF\xBB"
         R"({"version":"1","archivos":[]})",
         false},
        {std::string(R"({"version":"1","archivos":[]})") + '\0' + "resto", true},
        {R"({"version":"1","archivos":[]} {})", false},
        {R"({"version":"1\ud83d\ude00","archivos":[]})", true},
        {R"({"version":"1\udc00","archivos":[]})", false},
        {R"({"version":"1\ud800","archivos":[]})", false},
        {"{\"version\":\"1\xC3\x28\",\"archivos\":[]}", false},
        {"{\"version\":\"1\xED\xA0\x80\",\"archivos\":[]}", false},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":3e1}]})", true},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":-0}]})", true},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":9223372036854775808}]})", false},
        {R"({"version":"1","archivos":[{"ruta":"a","sha256":"x","tamano":01}]})", false},
        // The block indexes a signed manifest binds: an object of objects, each with both keys.
        {R"({"version":"1","archivos":[],"indices":{"ab":{"sha256":"cd","tamano":36}}})", true},
        {R"({"version":"1","archivos":[],"indices":null})", true},
        {R"({"version":"1","archivos":[],"indices":{"ab":{"sha256":"cd"}}})", false},
        {R"({"version":"1","archivos":[],"indices":{"ab":{"sha256":"cd","tamano":-1}}})", false},
        {R"({"version":"1","archivos":[],"indices":{"ab":{"sha256":1,"tamano":36}}})", false},
        {R"({"version":"1","archivos":[],"indices":[]})", false},
        {R"({"version":"1","archivos":[],"indices":"ab"})", false},
    };
    // The message is cut to 200 characters because some cases carry a text longer than
    // textoMaximo.
    for (const auto& c : casos)
        EXPECT_EQ(decodificar<Manifiesto>(c.json).has_value(), c.legible) << c.json.substr(0, 200);

    // Well-formed UTF-8 only, in every text: values, keys and what is ignored alike. Long runs of
    // plain bytes before a character take the reader's fast path.
    struct Texto {
        // Spliced raw between JSON quotes, so a sequence cut short is followed by the closing
        // quote, which must not be taken for its missing byte.
        std::string bytes;
        bool valido;
    } textos[] = {
        {"abcdefghij\xC3\xA9klmnopqrstuvw", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},
        {"\xEE\x80\x80", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xC0\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x80\x80", false},
        {"\xF0\x80\x80\x80", false},
        {"abcdefgh\xC3", false},
        {"\xE2\x82", false},
        {"abcdefghijklmnop\x80", false},
        {"\xE2\x28\xA1", false},
        {"\xFF", false},
    };
    // The same bytes go to four places: a value that is kept, an ignored key, a text nested under
    // an ignored key, and a path of the fingerprint cache. Skipped text must be checked as
    // strictly as stored text.
    for (const auto& t : textos) {
        SCOPED_TRACE(t.bytes);
        EXPECT_EQ(decodificar<Manifiesto>("{\"version\":\"" + t.bytes + "\",\"archivos\":[]}").has_value(),
                  t.valido);
        EXPECT_EQ(
            decodificar<Manifiesto>("{\"version\":\"1\",\"archivos\":[],\"" + t.bytes + "\":1}").has_value(),
            t.valido);
        EXPECT_EQ(decodificar<Manifiesto>("{\"version\":\"1\",\"archivos\":[],\"x\":[\"" + t.bytes + "\"]}")
                      .has_value(),
                  t.valido);
        // Here the bytes are the path itself, in a document of another type than the three above.
        EXPECT_EQ(decodificar<Huellas>("{\"" + t.bytes + "\":{\"t\":1,\"m\":2,\"h\":\"x\"}}").has_value(),
                  t.valido);
    }

    // A key given twice counts by its last value.
    auto m = decodificar<Manifiesto>(R"({"version":"1","archivos":[)" + entrada +
                                     R"(],"version":"2","archivos":[]})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "2");
    // The second list replaces the first instead of being added to it, so the entry read earlier
    // must be gone.
    EXPECT_TRUE(m->archivos.empty());
    auto h = decodificar<Huellas>(
        R"({"a":{"t":1,"m":2,"h":"x"},"b":{"t":3,"m":4,"h":"y"},"a":{"t":5,"m":6,"h":"z"}})");
    ASSERT_TRUE(h);
    // Three entries are read and two remain: "a" has all its fields from its last appearance, 5, 6
    // and "z", with nothing left over from 1, 2 and "x".
    EXPECT_EQ(*h, (Huellas{{"a", {5, 6, "z"}}, {"b", {3, 4, "y"}}}));
    EXPECT_FALSE(decodificar<Huellas>(R"({"a":null})"));
    EXPECT_FALSE(decodificar<Huellas>(R"({"a":[]})"));
    // Only m may have a fraction; t must be whole.
    EXPECT_FALSE(decodificar<Huellas>(R"({"a":{"t":1.5,"m":2,"h":"x"}})"));
    EXPECT_FALSE(decodificar<ManifiestoGuardado>(R"({"clave":"k"})"));
    // The manifest inside is held to the rules of one standing alone, so leaving out archivos
    // refuses the outer record too.
    EXPECT_FALSE(decodificar<ManifiestoGuardado>(R"({"clave":"k","manifiesto":{"version":"1"}})"));
    EXPECT_TRUE(
        decodificar<ManifiestoGuardado>(R"({"clave":"k","manifiesto":{"version":"1","archivos":[]}})"));
}

// Written entry by entry, they are the bytes the document tree gave: older launchers read them alike.
TEST(Registros, ListasSeEscribenComoElArbol) {
    using nlohmann::json;
    // The reference output: no indentation, characters beyond ASCII left as they are, and bytes
    // that are not valid UTF-8 replaced, where the library's default is to throw.
    auto arbol = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
    auto archivo = [](const ArchivoMan& a) {
        return json{{"ruta", a.ruta}, {"sha256", a.sha256}, {"tamano", a.tamano}};
    };
    // The path needs each kind of treatment: quotes, a line break and a control byte to escape, an
    // accented letter to keep and a stray byte to replace. The size is the smallest signed 64-bit
    // number, written as a subtraction because its digits alone overflow the type before the minus
    // applies. Such a size can be written, though a manifest holding it would not decode.
    const ArchivoMan raro{"Contents/\"dí\"\n\x01/\xff.bin", std::string(64, 'f'), -9223372036854775807 - 1};
    const ArchivoMan comun{"a/b", "ab", 42};

    for (const auto& ejecutable : {std::optional<ArchivoMan>{}, std::optional<ArchivoMan>{comun}}) {
        // The version ends in an incomplete UTF-8 sequence, so the replacement is tested outside
        // the paths too.
        const Manifiesto m{"1.0\t\xc3", {comun, raro}, ejecutable};
        json lista = json::array({archivo(comun), archivo(raro)});
        // The library's default object sorts its keys, so the expected text runs archivos,
        // ejecutable, version whatever the order of insertion here. The entry-by-entry writer has
        // to keep to that order.
        json esperado = {{"version", m.version}, {"archivos", lista}};
        if (ejecutable) esperado["ejecutable"] = archivo(*ejecutable);
        EXPECT_EQ(codificar(m), arbol(esperado));
        EXPECT_EQ(codificar(ManifiestoGuardado{"k|\u00e9", m}),
                  arbol(json{{"clave", "k|\u00e9"}, {"manifiesto", esperado}}));
    }
    // An empty manifest still writes its two required keys, unlike ejecutable, which is left out
    // when there is none.
    EXPECT_EQ(codificar(Manifiesto{}), arbol(json{{"version", ""}, {"archivos", json::array()}}));

    // Given out of order on purpose of the comparison: the sorted tree puts "A" before "a/" and
    // "b". The numbers range from 0.1 to 1e300, so both writers must also agree on how a double is
    // printed.
    const Huellas h{{"b", {1, 1700000000.123456, "x"}}, {"a/\xfe", {-3, 0.1, "y"}}, {"A", {0, 1e300, ""}}};
    json esperado = json::object();
    for (std::size_t i = 0; i < h.size(); ++i)
        esperado[std::string(h[i].ruta())] = {{"t", h[i].t()}, {"m", h[i].m()}, {"h", h[i].h()}};
    EXPECT_EQ(codificar(h), arbol(esperado));
    EXPECT_EQ(codificar(Huellas{}), "{}");
}

// Lists too long to hold as one text go out in pieces: together the same bytes, in order.
TEST(Registros, ListasEscritasEnPiezas) {
    Huellas h;
    Manifiesto m{"2", {}, ArchivoMan{"Brimharrow", std::string(64, 'c'), 7}};
    for (int i = 0; i < 3000; ++i) {
        // The digest is one letter from a to f repeated 64 times, which makes it valid lowercase
        // hex, and the times are multiples of 0.25, exact in binary.
        h.poner("Contents/Resources/" + std::to_string(i), i, i * 0.25, std::string(64, 'a' + i % 6));
        m.archivos.push_back({"Contents/\u00e9/" + std::to_string(i), std::string(64, 'b'), i});
    }
    // Counting up does not give the paths in text order, as one ending in 10 sorts before one
    // ending in 2. The list is closed before anything reads it.
    h.cerrar();
    // Runs a writer with a sink that copies each piece into its own string, so the view passed in
    // need not outlive the call.
    auto enPiezas = [](auto&& escribir) {
        std::vector<std::string> piezas;
        escribir([&](std::string_view p) { piezas.emplace_back(p); });
        return piezas;
    };
    // Joins the pieces in the order they came, and also requires that none of them is empty.
    auto unidas = [](const std::vector<std::string>& piezas) {
        std::string todo;
        for (const auto& p : piezas) {
            EXPECT_FALSE(p.empty());
            todo += p;
        }
        return todo;
    };
    const auto deHuellas = enPiezas([&](const flujo::Salida& s) { flujo::escribir(h, s); });
    const auto deGuardado = enPiezas([&](const flujo::Salida& s) { flujo::escribir("k", m, s); });
    // Without this a writer that sent everything in one go would still pass the comparison of
    // bytes.
    EXPECT_GT(deHuellas.size(), 2u);
    EXPECT_GT(deGuardado.size(), 2u);
    EXPECT_EQ(unidas(deHuellas), codificar(h));
    EXPECT_EQ(unidas(deGuardado), codificar(ManifiestoGuardado{"k", m}));
    EXPECT_EQ(unidas(enPiezas([](const flujo::Salida& s) { flujo::escribir(Huellas{}, s); })), "{}");
}

// Digests of 64 lowercase hex digits are held as bytes, any other text as it came: both compare and
// come back as the same text, in the fingerprint cache and in a manifest's entries alike.
TEST(Registros, HuellasGuardanElDigestoYLoComparanComoTexto) {
    const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string mayusculas = hex;
    for (char& c : mayusculas)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // hex ends in f, so this differs from it in the last digit alone, and a comparison that
    // stopped early would call them equal.
    std::string otro = hex;
    otro[63] = 'e';
    // The last row has the right length, 63 digits and a g, but g is no hex digit, so it must be
    // kept as text like the short ones.
    struct Caso {
        std::string guardado, preguntado;
        bool igual;
    } casos[] = {
        {hex, hex, true},
        {hex, mayusculas, false},
        {hex, otro, false},
        {hex, hex + "0", false},
        {hex, "", false},
        {mayusculas, mayusculas, true},
        {mayusculas, hex, false},
        {"ab", "ab", true},
        {"ab", "abc", false},
        {"", "", true},
        {hex.substr(1) + "g", hex.substr(1) + "g", true},
    };
    for (const auto& c : casos) {
        const Huellas h{{"a", {1, 2, c.guardado}}};
        // Stops the test when the path is not found, because the next line reads through the
        // result.
        ASSERT_TRUE(h.buscar("a"));
        EXPECT_EQ(h.buscar("a")->mismoDigesto(c.preguntado), c.igual) << c.guardado << " / " << c.preguntado;
        EXPECT_EQ(h.at("a").h, c.guardado);
        EXPECT_EQ(decodificar<Huellas>(codificar(h)), h);

        const Digesto d(c.guardado);
        EXPECT_EQ(d.texto(), c.guardado);
        // Only the lowercase 64-digit text has a byte form; uppercase, short and empty ones give
        // null, so a caller must test bytes() before using it.
        EXPECT_EQ(d.bytes() != nullptr, c.guardado == hex);
        EXPECT_EQ(d == c.preguntado, c.igual) << c.guardado << " / " << c.preguntado;
        // Either side may be held as bytes or as text. Lowercase against uppercase compares one
        // form with the other and must come out different, although both spell the same number.
        EXPECT_EQ(d == Digesto(c.preguntado), c.igual) << c.guardado << " / " << c.preguntado;
        const Manifiesto m{"1", {{"a", c.guardado, 1}}, std::nullopt};
        EXPECT_EQ(decodificar<Manifiesto>(codificar(m)), m);
    }

    // Entries given out of order are found, and a path given twice keeps its last entry.
    Huellas h;
    // Numbers the calls through the t field, which shows below which one was kept: "c" is given at
    // 0 and again at 4, and 4 remains.
    std::int64_t orden = 0;
    for (const char* ruta : {"c", "a/b", "b", "a", "c"})
        h.poner(ruta, orden++, 0, ruta);
    h.cerrar();
    EXPECT_EQ(h,
              (Huellas{{"a", {3, 0, "a"}}, {"a/b", {1, 0, "a/b"}}, {"b", {2, 0, "b"}}, {"c", {4, 0, "c"}}}));
    // This path falls between "a" and "a/b" in order, so a search that settled for the nearest
    // entry would return one of them; "d" lies past the last.
    EXPECT_FALSE(h.buscar("a/"));
    EXPECT_FALSE(h.buscar("d"));
    // A missing path is an ordinary answer from buscar but an exception from at.
    EXPECT_THROW(h.at("d"), std::out_of_range);
}

// Read from a file a block at a time, a document decodes as its text does, and not past the limit.
TEST(Registros, ListasLeidasDeUnArchivo) {
    auto enArchivo = [](const std::string& texto) {
        std::FILE* f = std::tmpfile();
        std::fwrite(texto.data(), 1, texto.size(), f);
        // The reader works on the descriptor and cannot see what stdio still has buffered, so the
        // text is flushed and the position taken back to the start. The returned pointer owns the
        // file: it has to live as long as the descriptor is in use.
        std::fflush(f);
        std::rewind(f);
        return std::unique_ptr<std::FILE, int (*)(std::FILE*)>(f, &std::fclose);
    };
    Huellas muchas;
    for (int i = 0; i < 3000; ++i) // several blocks of the reader
        muchas.poner("Contents/Resources/" + std::to_string(i), i, i * 1.5, std::string(64, 'a' + i % 6));
    muchas.cerrar();
    const std::string texto = codificar(muchas);
    // Makes sure the text really spans blocks. 3 * 64 * 1024 is 196608 bytes, and the 3000 entries
    // pass it with their digests and path prefixes alone, 3000 * (64 + 19) = 249000.
    ASSERT_GT(texto.size(), 3u * 64 * 1024);
    const std::string guardado = codificar(ManifiestoGuardado{"k", {"1", {{"a", "x", 1}}, std::nullopt}});

    // The limit is inclusive: a text of exactly that size is read, and one byte less refuses it.
    // Text cut before its last brace, or followed by more than blanks, fails even within the
    // limit.
    struct Caso {
        std::string texto;
        std::size_t limite;
        bool legible;
    } casos[] = {
        {texto, texto.size(), true},
        {texto, texto.size() - 1, false},
        {texto.substr(0, texto.size() - 1), texto.size(), false},
        {texto + " x", texto.size() + 2, false},
        {"", 10, false},
        {"{}", 2, true},
    };
    for (const auto& c : casos) {
        auto f = enArchivo(c.texto);
        auto h = flujo::huellas(fileno(f.get()), c.limite);
        // An assertion rather than an expectation, so a wrong verdict ends the test before results
        // are compared.
        ASSERT_EQ(h.has_value(), c.legible) << c.texto.substr(0, 100) << " / " << c.limite;
        if (h) EXPECT_EQ(*h, *decodificar<Huellas>(c.texto));
    }
    auto f = enArchivo(guardado);
    EXPECT_EQ(flujo::manifiestoGuardado(fileno(f.get()), guardado.size()),
              decodificar<ManifiestoGuardado>(guardado));
    // A second file, so that this read does not depend on where the first one left the position.
    auto corto = enArchivo(guardado);
    EXPECT_FALSE(flujo::manifiestoGuardado(fileno(corto.get()), guardado.size() - 1));
}

// clave names the kind of failure, detalle gives its text untouched, and depuracion joins both on
// one line with quotes, backslashes and line breaks escaped. A failure for lack of space has an
// empty detalle and shows its two numbers only in depuracion; kinds without data show their bare
// name.
TEST(Fallo, ClaveDetalleYDepuracion) {
    struct Caso {
        Fallo f;
        const char* clave;
        const char* detalle;
        const char* depuracion;
    } casos[] = {
        {Fallo::red("estado 404"), "red", "estado 404", R"(red("estado 404"))"},
        {Fallo::disco("dice \"no\"\\\n"), "disco", "dice \"no\"\\\n", R"(disco("dice \"no\"\\\n"))"},
        {Fallo::otro("ruta"), "otro", "ruta", R"(otro("ruta"))"},
        {Fallo::espacio(300000001, 299999999), "espacio", "", "espacio(300000001, 299999999)"},
        {Fallo::abierto(), "abierto", "", "abierto"},
        {Fallo::programa(), "programa", "", "programa"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.f.clave(), c.clave);
        EXPECT_EQ(c.f.detalle(), c.detalle);
        EXPECT_EQ(c.f.depuracion(), c.depuracion);
    }
}

} // namespace
