#pragma once
// How often the page may send the player to their browser. A link to a web address leaves the
// launcher through the desktop's URL opener, and a page script can follow links with no player at
// the controls (location.href in a loop, a timer, a link clicked by the script). The first link opens
// at once; after it, at most one every `intervalo`. A link asked for sooner is dropped, not delayed,
// and does not push the next opening back: a page that keeps asking gets one browser tab every
// interval, not a queue of them. No GTK here, so the rule is tested without a display.

#include <chrono>
#include <optional>

namespace brimharrow {

class LimiteEnlaces {
  public:
    using Reloj = std::chrono::steady_clock;

    explicit LimiteEnlaces(Reloj::duration intervalo = std::chrono::seconds(2)) : intervalo_(intervalo) {}

    // Whether a link asked for at `ahora` may open; when it may, it counts as the latest opening.
    // `ahora` comes from the caller (Reloj::now() in the window), never earlier than a previous one.
    bool permitir(Reloj::time_point ahora) {
        if (ultima_ && ahora - *ultima_ < intervalo_) return false;
        ultima_ = ahora;
        return true;
    }

  private:
    Reloj::duration intervalo_;
    std::optional<Reloj::time_point> ultima_;
};

} // namespace brimharrow
