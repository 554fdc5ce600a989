#pragma once
// The user's preferred languages, as the desktop's locale settings give them.

#include <string>
#include <vector>

namespace brimharrow::plataforma {

// The language tags of LANGUAGE, LC_ALL, LC_MESSAGES and LANG (read through GLib, most preferred
// first, e.g. "es_419", "pt_BR"), without the "C" and "POSIX" placeholders: empty when the user set
// no language. Reads the environment on every call. Any thread.
std::vector<std::string> idiomasPreferidos();

} // namespace brimharrow::plataforma
