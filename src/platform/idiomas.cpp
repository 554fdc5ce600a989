#include "platform/idiomas.hpp"

#include <glib.h>

namespace brimharrow::plataforma {

std::vector<std::string> idiomasPreferidos() {
    std::vector<std::string> r;
    // GLib expands every entry into its variants ("es_419.UTF-8", "es_419", "es", ...); the first
    // variant of each entry is enough to know the order, and the tag is what matters.
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
        std::string tag = *n;
        if (auto punto = tag.find_first_of(".@"); punto != std::string::npos) tag.erase(punto);
        if (tag == "C" || tag == "POSIX") continue;
        if (!tag.empty() && (r.empty() || r.back().rfind(tag, 0) != 0)) r.push_back(tag);
    }
    return r;
}

} // namespace brimharrow::plataforma
