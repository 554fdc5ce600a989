#pragma once
// A loopback TCP relay in front of a test's server: it passes connections through until it is told to
// cut, and from then on accepts every connection and closes it at once, as a captive portal, a
// restarting server or a broken relay does. Its port is the system's choice.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brimharrow::prueba {

class Relevo {
  public:
    // In front of 127.0.0.1:`destino`.
    explicit Relevo(int destino);
    Relevo(const Relevo&) = delete;
    Relevo& operator=(const Relevo&) = delete;
    ~Relevo();

    int puerto() const { return puerto_; }
    // "https://127.0.0.1:<port>".
    std::string url() const;
    // The next `conexiones` connections pass; every one after them is accepted and closed at once (the
    // ones passing go on). 0: cut from now on.
    void dejarPasar(int conexiones) { pasan_.store(conexiones); }
    // Connections accepted and closed at once so far.
    int cerradas() const { return cerradas_.load(); }

  private:
    void aceptar();
    void pasar(int cliente);

    int destino_;
    int escucha_ = -1;
    int puerto_ = 0;
    std::atomic<int> pasan_{1 << 30};
    std::atomic<bool> parar_{false};
    std::atomic<int> cerradas_{0};
    std::mutex candado_;
    std::vector<std::thread> pasos_;
    std::thread aceptador_;
};

} // namespace brimharrow::prueba
