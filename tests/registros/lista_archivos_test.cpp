#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "registros/registros.hpp"

using namespace brimharrow;

namespace {

std::string rutaN(int i) {
    return "Contents/Resources/Data/StreamingAssets/carpeta_" + std::to_string(i % 7) + "/archivo_" +
           std::to_string(i) + ".bin";
}

// The list keeps every path in its own store: what is taken out of it must stand on its own, and
// what is added must move nothing already in it.
TEST(ListaArchivos, LasEntradasNoSeMuevenYLoQueSaleDeLaListaEsSuyo) {
    auto lista = std::make_unique<ListaArchivos>();
    lista->push_back({rutaN(0), std::string(64, 'a'), 1});
    const ArchivoMan* primera = &(*lista)[0];
    for (int i = 1; i < 20000; ++i)
        lista->push_back({rutaN(i), std::string(64, 'b'), i});
    EXPECT_EQ(primera, &(*lista)[0]);
    EXPECT_EQ(primera->ruta, rutaN(0));

    // A copy of an entry, one moved out, a copy of the list and a list moved elsewhere all outlive it.
    ArchivoMan copia = (*lista)[5];
    ArchivoMan movida = std::move((*lista)[6]);
    ListaArchivos otra = *lista;
    ListaArchivos llevada = std::move(*lista);
    const ArchivoMan* enLlevada = &llevada[7];
    lista.reset();
    otra.push_back({"x", std::string(64, 'c'), 0});
    EXPECT_EQ(copia.ruta, rutaN(5));
    EXPECT_EQ(movida.ruta, rutaN(6));
    EXPECT_EQ(otra[19999].ruta, rutaN(19999));
    EXPECT_EQ(enLlevada->ruta, rutaN(7));
    EXPECT_EQ(otra.size(), 20001u);

    // A path set on an entry of the list, and entries shifted down by an erase, keep their text.
    llevada[8].ruta = std::string("nueva/") + "ruta";
    llevada.erase(llevada.begin() + 2);
    EXPECT_EQ(llevada[7].ruta, "nueva/ruta");
    EXPECT_EQ(llevada[8].ruta, rutaN(9));
    EXPECT_EQ(llevada.size(), 19999u);
}

TEST(ListaArchivos, RutasComoTextos) {
    const ListaArchivos lista{{"", "x", 0}, {"a/b.c", "y", 1}};
    EXPECT_TRUE(lista[0].ruta.empty());
    EXPECT_EQ(lista[0].ruta.vista(), "");
    EXPECT_EQ(lista[1].ruta, "a/b.c");
    EXPECT_TRUE(lista[1].ruta.starts_with("a/"));
    EXPECT_LT(lista[0].ruta, lista[1].ruta);
    EXPECT_EQ(lista, (ListaArchivos{{"", "x", 0}, {"a/b.c", "y", 1}}));
    EXPECT_NE(lista, (ListaArchivos{{"", "x", 0}, {"a/b.d", "y", 1}}));
}

} // namespace
