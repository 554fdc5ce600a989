#pragma once
// The hold and cancel of a group of transfers (an install's downloads), and the waits of the code
// that runs them. Any thread, any time.
//
// A held group reads nothing more from its connections, which stay open: what the server had sent
// waits there instead of being thrown away, and a release goes on where each transfer was (a server
// that gives up on a connection held too long ends that transfer as a lost connection). A cancelled
// group stays cancelled: its transfers end with Cancelado, those started later at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace brimharrow {

class Transferencia;

class Mando {
  public:
    Mando() = default;
    Mando(const Mando&) = delete;
    Mando& operator=(const Mando&) = delete;

    void retener(bool valor);
    bool retenido() const { return retenido_.load(std::memory_order_acquire); }
    void cancelar();
    bool cancelado() const { return fuente_.stop_requested(); }
    std::stop_token parada() const { return fuente_.get_token(); }

    // Blocks while the group is held, until it is released or cancelled. False when cancelled.
    bool esperarSuelto();
    // Sleeps for `lapso`, or until the group is cancelled. False when cancelled.
    bool dormir(std::chrono::milliseconds lapso);

    // A transfer of the group while it runs (Red::pedir makes one around each transfer): it is held
    // while the group is, and cancelled with it, at once when the group already is.
    class Miembro {
      public:
        Miembro(Mando& mando, std::shared_ptr<Transferencia> t);
        ~Miembro();
        Miembro(const Miembro&) = delete;
        Miembro& operator=(const Miembro&) = delete;

      private:
        struct Cancelar {
            Transferencia* t;
            void operator()() const;
        };
        Mando& mando_;
        std::shared_ptr<Transferencia> t_;
        std::stop_callback<Cancelar> alCancelar_;
    };

  private:
    std::mutex candado_;
    std::condition_variable_any cambio_;
    std::atomic<bool> retenido_{false}; // written under candado_, read without it by the driving thread
    std::stop_source fuente_;
    std::vector<std::shared_ptr<Transferencia>> miembros_; // to wake when the hold changes
};

} // namespace brimharrow
