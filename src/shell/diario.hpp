#pragma once
// The desktop launcher's diagnostics: one line per event (orders and their outcome, failures shown
// to the player, account calls and sign-in outcomes, never a body, code or token), appended to a
// file of bounded size (the previous one kept beside it as "<name>.1"), and copied to standard error
// when that is a terminal.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace brimharrow {

class Diario {
  public:
    // $XDG_STATE_HOME/Brimharrow Lanzador/brimharrow.log
    static std::filesystem::path archivoDelUsuario();

    explicit Diario(std::filesystem::path archivo, std::uintmax_t limite = 512u << 10,
                    bool aTerminal = false);

    // Any thread. A line that cannot be written is dropped: diagnostics never stop the launcher.
    // Control characters become spaces, so one event is always one line, and a line past 1 KiB is cut.
    void anotar(std::string_view texto);

  private:
    std::mutex candado_;
    const std::filesystem::path archivo_;
    const std::uintmax_t limite_;
    const bool aTerminal_;
};

} // namespace brimharrow
