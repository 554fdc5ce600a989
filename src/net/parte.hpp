#pragma once
// A partial file: what a download has received of one content so far, kept across attempts,
// pauses, crashes and restarts, and continued with a range request.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brimharrow {

struct Parte {
    std::filesystem::path ruta; // the partial file (how failures name it)
    std::int64_t tamano = 0;    // the whole content's size
    // What the file is to hold (its expected digest), recorded with it: a partial file recorded for
    // other content, or not recorded at all, is started again from its first byte.
    std::string contenido;
    std::string nombre; // how failures name the content ("Contents/Resources/x.bin")
    // An open folder that holds it, or AT_FDCWD: when given, the file is opened by its name in that
    // folder (never through the folders of `ruta` again), so a folder swapped for a link meanwhile
    // cannot lead the download elsewhere. The folder stays open for as long as the download.
    int carpeta = AT_FDCWD;
    // Its owner moves it into place once it is verified: a download that finds the digest it records
    // finishes it as terminarParte would, through the descriptor it already holds.
    bool terminarVerificada = false;
};

// One stretch [desde, hasta) of a content, fetched into its place in a partial file that already has
// the content's size: what a block update asks for.
struct Tramo {
    std::int64_t desde = 0;
    std::int64_t hasta = 0;
};

// What a finished download gives: the whole file's digest and how much of it came from before.
struct ParteBajada {
    std::string huella;           // SHA-256 (lowercase hex) of the file as it is on disk
    std::int64_t conservados = 0; // bytes kept from earlier attempts, not fetched again
    // Finished as terminarParte finishes a file (asked for with `Parte::terminarVerificada`, and only
    // when the digest is the content's): ready to be moved into place.
    bool terminada = false;
    // The file as a look after its last write saw it (size and times): what it will show until it is
    // written again, renames included. None for a stretch.
    std::optional<struct stat> visto;
};

// The bytes of the partial file that a download would keep: its size when it is a regular file (a
// final link is never followed) recorded for the same content and no longer than the content; 0
// otherwise (missing, another content, too long, unreadable). Never throws.
std::int64_t bytesConservados(const Parte& parte);

// The partial file opened with `banderas` (plus O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC, and 0666 when
// created): by its name in `carpeta` when one is given, at `ruta` otherwise. -1 with errno on failure.
int abrirParte(const Parte& parte, int banderas);

// The partial file opened for reading and writing, created when missing (`creada` then; `st` is what
// it holds). Only a regular file of its own: a final link is never followed, a FIFO put there
// cannot block the open, and a file with another name (a hard link) or of another user is removed and
// made anew, never written through. Throws Fallo::disco naming the file.
int abrirParaEscribir(const Parte& parte, struct stat& st, bool& creada);

// Forgets what is recorded with a partial file that is complete and verified, and starts its data on
// its way to the disk without waiting, through one open that never follows a link: it is moved into
// place next. Errors are ignored.
void terminarParte(const Parte& parte);

} // namespace brimharrow
