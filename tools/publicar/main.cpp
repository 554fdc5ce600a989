// brimharrow-publicar: turns a game folder into a release tree for the release server.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "publicar.hpp"

using namespace brimharrow;

namespace {

constexpr const char* uso =
    "usage: brimharrow-publicar GAME_FOLDER OUTPUT --version V [--publicado STAMP]\n"
    "                           [--notas-es FILE] [--notas-en FILE]\n"
    "       brimharrow-publicar --indices OUTPUT\n"
    "  GAME_FOLDER     the release's Brimharrow.app folder\n"
    "  OUTPUT          root of the served tree (OUTPUT/descargas/... is written)\n"
    "  --publicado     publication stamp (default: now, ISO 8601 UTC)\n"
    "  --notas-es/-en  the release notes in Spanish/English, one per line\n"
    "  --indices       write the block indexes that contents already in OUTPUT lack\n";

// Returns the exit status, so main can print and leave in one statement.
int fallar(const std::string& mensaje) {
    std::fprintf(stderr, "brimharrow-publicar: %s\n", mensaje.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    publicar::Publicacion p;
    std::vector<std::string> posicionales;
    std::optional<std::string> version, publicado;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(uso, stdout);
            return 0;
        }
        if (!a.starts_with("--")) {
            posicionales.push_back(a);
            continue;
        }
        // Past this point every option takes a value, so this check comes before the name is
        // examined: an unknown option in last place is reported as lacking its value.
        if (i + 1 >= argc) return fallar("missing value for " + a + "\n" + uso);
        if (a == "--indices") {
            // With three arguments in all and one after the option, the option is argv[1] and the
            // folder argv[2].
            if (argc != 3) return fallar("--indices takes the output folder alone\n" + std::string(uso));
            try {
                // Counts only the indexes written now, so a second run over the same tree reports
                // 0.
                const auto n = publicar::escribirIndices(argv[i + 1]);
                std::printf("wrote %zu block indexes\n", n);
                return 0;
            } catch (const publicar::ErrorPublicar& e) {
                return fallar(e.what());
            }
        }
        // Moves past the value too, so the loop doesn't take it for a positional or an option,
        // even if it starts with "--".
        std::string valor = argv[++i];
        if (a == "--version")
            version = valor;
        else if (a == "--publicado")
            publicado = valor;
        else if (a == "--notas-es")
            p.notasEs = valor;
        else if (a == "--notas-en")
            p.notasEn = valor;
        else
            return fallar("unknown option " + a + "\n" + uso);
    }
    if (posicionales.size() != 2 || !version) return fallar(std::string("incomplete arguments\n") + uso);
    p.juego = posicionales[0];
    p.salida = posicionales[1];
    p.version = *version;
    p.publicado = publicado ? *publicado : fechaIso8601Ahora();

    try {
        auto r = publicar::publicar(p);
        // Files and bytes count every path, new contents only distinct digests not yet stored. Two
        // equal files of 10 bytes in an empty tree give 2 files, 20 bytes and 1 new content.
        std::printf("published release %s: %zu files, %lld bytes, %zu new contents, %zu block indexes\n",
                    p.version.c_str(), r.archivos, static_cast<long long>(r.bytes), r.nuevos, r.indices);
        return 0;
    } catch (const publicar::ErrorPublicar& e) {
        return fallar(e.what());
    }
}
