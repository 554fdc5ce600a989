#pragma once
// The clock the installer's progress goes by: a monotonic one, so that the speed and the reports'
// pace never jump with the wall clock.

#include <chrono>

namespace brimharrow {

using Reloj = std::chrono::steady_clock;
using Instante = Reloj::time_point;

} // namespace brimharrow
