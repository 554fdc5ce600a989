#pragma once
// Sleep held off through logind (org.freedesktop.login1.Manager.Inhibit on the system bus), for a
// session with neither the GNOME session manager nor the desktop portal: the inhibitor lasts while
// the descriptor logind hands back stays open.

#include <string>

namespace brimharrow {

// The inhibitor's descriptor, or -1 with `error` saying why there is none. Main thread; waits for
// logind's answer at most 2 s.
int inhibirConLogind(const std::string& motivo, std::string& error);

} // namespace brimharrow
