#pragma once
// Opening a web address in the user's browser.

#include <string>

namespace brimharrow::plataforma {

// Hands an http or https address to the desktop's default handler (xdg-open) and returns without
// waiting for it. The address travels as one argument, never through a shell; the handler runs in its
// own session with its standard streams on /dev/null and none of the launcher's other descriptors.
// False, quietly, when the address is not http(s) or xdg-open cannot be started. Any thread.
bool abrirUrl(const std::string& url);

} // namespace brimharrow::plataforma
