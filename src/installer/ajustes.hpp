#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brimharrow::Ajustes {

inline constexpr int trabajadores = 6;                     // parallel downloads
inline constexpr std::int64_t margenEspacio = 300'000'000; // bytes kept free beyond a download
inline constexpr int comprobacionesALaVez = 4; // files hashed at once, at least (one per processor beyond)
inline constexpr int busquedasALaVez = 8;      // reuse searches at once
inline constexpr int intentosPorArchivo = 5;
inline constexpr auto periodoTicker = std::chrono::milliseconds(250);
inline constexpr const char* sufijoParte = ".parte";
// Earlier launchers wrote each download to a file named with this prefix beside its destination; a
// killed run left it behind. Never a release's name; removed where found.
inline constexpr const char* prefijoTemporal = ".bajando-";

// Size caps of the files read whole from the install folder: past them a file counts as unreadable
// (a settings file as a disk failure), so a huge or endless one never exhausts memory.
// The documents that list every file (the manifest, its saved copy, huellas.json) grow with the
// release: their cap leaves room for a million entries of about 500 bytes each (an entry of the
// bench's releases takes 150). Each entry is bounded on its own while it is read (flujo.hpp: its
// depth and the length of each text), so a hostile document is refused as soon as it shows it.
inline constexpr std::size_t limiteLista = std::size_t{512} << 20;
inline constexpr std::size_t limiteMarca = 64u << 10;  // instalado.json, instalando.json
inline constexpr std::size_t limiteAjustes = 1u << 20; // Info.plist

} // namespace brimharrow::Ajustes
