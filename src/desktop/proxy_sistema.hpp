#pragma once
// The desktop's proxy settings, as GIO reads them (GNOME's settings, libproxy, the environment).

#include <string>
#include <vector>

namespace brimharrow {

// The proxies GIO's default resolver names for `url`, best first ("direct://", "http://host:port",
// "socks://host:port", ...); {"direct://"} when it cannot say. Blocks while the resolver asks (its
// settings, a PAC script); any thread: GIO's resolvers are thread-safe.
std::vector<std::string> proxiesDelSistema(const std::string& url);

} // namespace brimharrow
