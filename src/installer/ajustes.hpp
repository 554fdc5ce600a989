#pragma once
#include <chrono>
#include <cstdint>

namespace brimharrow::Ajustes {

inline constexpr int trabajadores = 6;                       // parallel downloads
inline constexpr std::int64_t margenEspacio = 300'000'000;   // bytes kept free beyond a download
inline constexpr int comprobacionesALaVez = 8;               // files checked at once
inline constexpr int busquedasALaVez = 8;                    // reuse searches at once
inline constexpr int intentosPorArchivo = 5;
inline constexpr auto periodoTicker = std::chrono::milliseconds(250);
inline constexpr auto sondeoPausa = std::chrono::milliseconds(200);
inline constexpr const char* sufijoParte = ".parte";

} // namespace brimharrow::Ajustes
