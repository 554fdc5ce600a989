// brimharrow-publicar: turns a game folder into a release tree for the release server, signs it, and
// delegates signing to an online key.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "firmado.hpp"
#include "publicar.hpp"

using namespace brimharrow;

namespace {

// Shown on stdout by --help and appended to argument errors on stderr. Nothing ties it to the
// parser in main, so a new option has to be described here by hand.
constexpr const char* uso =
    "usage: brimharrow-publicar GAME_FOLDER OUTPUT --version V [--publicado DATE]\n"
    "                           [--notas-es FILE] [--notas-en FILE]\n"
    "                           [--firmar KEY.pem]... [--caduca DATE] [--espejo URL]...\n"
    "       brimharrow-publicar --refirmar OUTPUT --firmar KEY.pem... [--caduca DATE] [--espejo URL]...\n"
    "       brimharrow-publicar --delegar ROOT.pem KEY.pub --hasta DATE OUTPUT\n"
    "       brimharrow-publicar --indices OUTPUT\n"
    "  GAME_FOLDER     the release's Brimharrow.app folder\n"
    "  OUTPUT          root of the served tree (OUTPUT/descargas/... is written)\n"
    "  --publicado     publication stamp (default: now, ISO 8601 UTC)\n"
    "  --notas-es/-en  the release notes in Spanish/English, one per line\n"
    "  --firmar        sign the release with this Ed25519 private key (openssl genpkey -algorithm ed25519)\n"
    "  --caduca        the signature expires then: launchers refuse to install or update past it\n"
    "  --espejo        a mirror of the tree (its base URL, http:// or https://); repeatable\n"
    "  --refirmar      sign the release in place again (a new number; a new expiry or mirrors if given)\n"
    "  --delegar       the root key lets KEY.pub sign releases until --hasta (a key list signed by the "
    "root)\n"
    "  --indices       write the block indexes that contents already in OUTPUT lack\n"
    "  DATE            ISO 8601 in UTC: 2027-02-01T00:00:00Z\n";

// Returns 2 so that main can end with `return fallar(...)`; bad arguments and a failed publication
// share that status.
int fallar(const std::string& mensaje) {
    std::fprintf(stderr, "brimharrow-publicar: %s\n", mensaje.c_str());
    return 2;
}

} // namespace

// Collects the options first and picks the mode after the loop: --delegar wins over --refirmar,
// and without either it publishes. --help and --indices act at once, inside the loop.
int main(int argc, char** argv) {
    publicar::Publicacion p;
    std::vector<std::string> posicionales;
    std::optional<std::string> version, publicado, refirmar, hasta;
    // Kept apart from p.espejos so that refirmar can tell no --espejo (keep the mirrors in place)
    // from a new set that replaces them.
    std::optional<std::vector<std::string>> espejos;
    std::vector<std::string> delegar;
    try {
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
            // Every option below takes at least one value, so argv[i + 1] exists from here on. An
            // unknown option in last place is therefore reported as lacking its value.
            if (i + 1 >= argc) return fallar("missing value for " + a + "\n" + uso);
            if (a == "--indices") {
                // argc is 3 for the program name, --indices and the folder, so no other option can
                // be mixed in.
                if (argc != 3) return fallar("--indices takes the output folder alone\n" + std::string(uso));
                const auto n = publicar::escribirIndices(argv[i + 1]);
                std::printf("wrote %zu block indexes\n", n);
                return 0;
            }
            if (a == "--delegar") {
                if (i + 2 >= argc) return fallar("--delegar takes ROOT.pem and KEY.pub\n" + std::string(uso));
                // Two values are consumed instead of one: with --delegar at i = 1 the files are
                // argv[2] and argv[3], and the loop's own ++i moves on to 4.
                delegar = {argv[i + 1], argv[i + 2]};
                i += 2;
                continue;
            }
            // The value is taken whatever it looks like, even with leading dashes. A repeated
            // option keeps its last value, except --firmar and --espejo, which add up.
            std::string valor = argv[++i];
            if (a == "--version")
                version = valor;
            else if (a == "--publicado")
                publicado = valor;
            else if (a == "--notas-es")
                p.notasEs = valor;
            else if (a == "--notas-en")
                p.notasEn = valor;
            else if (a == "--firmar")
                p.claves.emplace_back(valor);
            else if (a == "--caduca")
                p.caduca = valor;
            else if (a == "--espejo")
                (espejos ? *espejos : espejos.emplace()).push_back(valor);
            else if (a == "--refirmar")
                refirmar = valor;
            else if (a == "--hasta")
                hasta = valor;
            else
                return fallar("unknown option " + a + "\n" + uso);
        }
        if (!delegar.empty()) {
            if (!hasta || posicionales.size() != 1)
                return fallar("--delegar needs --hasta DATE and the output folder\n" + std::string(uso));
            // One file gives exactly one key or an exception, so raiz[0] below exists.
            const auto raiz = publicar::leerClavesPrivadas({delegar[0]});
            const auto clave = publicar::leerClavePublica(delegar[1]);
            const auto n = publicar::delegar(posicionales[0], Juego::brimharrow(), raiz[0], clave, *hasta);
            std::printf("key list %lld: %s may sign releases until %s\n", static_cast<long long>(n),
                        clave.hex().c_str(), hasta->c_str());
            return 0;
        }
        if (refirmar) {
            // A key is required because escribirVersion without keys would replace the document
            // and write no signatures. The folder is the option's own value, so positional
            // arguments are refused.
            if (p.claves.empty() || !posicionales.empty())
                return fallar("--refirmar takes the output folder and --firmar KEY.pem\n" + std::string(uso));
            const auto n = publicar::refirmar(*refirmar, p.claves, p.caduca, espejos);
            std::printf("signed the release in place again: number %lld\n", static_cast<long long>(n));
            return 0;
        }
        if (posicionales.size() != 2 || !version) return fallar(std::string("incomplete arguments\n") + uso);
        p.juego = posicionales[0];
        p.salida = posicionales[1];
        p.version = *version;
        p.publicado = publicado ? *publicado : fechaIso8601Ahora();
        if (espejos) p.espejos = *espejos;

        auto r = publicar::publicar(p);
        // The new contents and block indexes count what this run added, so publishing unchanged
        // files again into the same tree shows 0 for both, while files and bytes cover the whole
        // game folder.
        std::printf(
            "published release %s: %zu files, %lld bytes, %zu new contents, %zu block indexes, number "
            "%lld%s\n",
            p.version.c_str(), r.archivos, static_cast<long long>(r.bytes), r.nuevos, r.indices,
            static_cast<long long>(r.numero), p.claves.empty() ? "" : ", signed");
        return 0;
    } catch (const publicar::ErrorPublicar& e) {
        return fallar(e.what());
    }
}
