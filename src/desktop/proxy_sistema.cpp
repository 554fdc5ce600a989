/*
 * Asks GIO's default resolver synchronously and copies its answer into C++ strings, falling back
 * to a direct connection on failure.
 */
#include "desktop/proxy_sistema.hpp"

#include <gio/gio.h>

namespace brimharrow {

std::vector<std::string> proxiesDelSistema(const std::string& url) {
    GError* error = nullptr;
    gchar** lista = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (!lista) {
        g_clear_error(&error);
        return {"direct://"};
    }
    std::vector<std::string> proxies;
    for (gchar** p = lista; *p; ++p)
        proxies.emplace_back(*p);
    g_strfreev(lista);
    // An empty answer also becomes direct, so callers get at least one entry.
    if (proxies.empty()) proxies.emplace_back("direct://");
    return proxies;
}

} // namespace brimharrow
