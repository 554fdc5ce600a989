#pragma once
// The desktop's light or dark preference, for the launcher's own GTK dialogs.

#include <functional>
#include <string>

namespace brimharrow {

// GTK 3 takes its dark variant from its own settings (settings.ini, XSettings) only. Desktops keep
// the player's choice in the appearance portal today (org.freedesktop.appearance color-scheme:
// 1 prefers dark), so this reads it there, once at start-up and again whenever it changes, and sets
// gtk-application-prefer-dark-theme to follow it; "no preference" leaves GTK's own value. Without a
// session bus or a portal, GTK's own settings stay as they are and `anotar` says why. Main thread,
// after gtk_init; call once.
void seguirTemaDelEscritorio(std::function<void(const std::string&)> anotar);

} // namespace brimharrow
