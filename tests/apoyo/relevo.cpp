/*
 * Listens on a loopback port and relays each admitted connection to the destination port. One
 * thread accepts and spends the allowance of connections; each connection that passes gets its own
 * thread, which copies bytes both ways. All of them poll with a 100 ms timeout and look at the
 * stop flag between polls, which is how the destructor gets them to end before it joins them.
 */
#include "apoyo/relevo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace brimharrow::prueba {

namespace {

sockaddr_in local(int puerto) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

Relevo::Relevo(int destino) : destino_(destino) {
    escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = local(0);
    if (escucha_ < 0 || ::bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(escucha_, 64) != 0)
        throw std::runtime_error("relevo: no se puede escuchar");
    socklen_t largo = sizeof a;
    ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo);
    puerto_ = ntohs(a.sin_port);
    // Started last, since the thread uses the listening socket at once.
    aceptador_ = std::thread([this] { aceptar(); });
}

Relevo::~Relevo() {
    parar_.store(true);
    ::shutdown(escucha_, SHUT_RDWR);
    // The acceptor is joined before the relaying threads: once it has ended, nothing adds to
    // `pasos_` while it is being walked.
    aceptador_.join();
    ::close(escucha_);
    std::lock_guard l(candado_);
    for (auto& h : pasos_)
        h.join();
}

std::string Relevo::url() const {
    return "https://127.0.0.1:" + std::to_string(puerto_);
}

void Relevo::aceptar() {
    while (!parar_.load()) {
        pollfd p{escucha_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int cliente = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
        if (cliente < 0) continue;
        // fetch_sub returns the value before the subtraction: after dejarPasar(2), two connections
        // see 2 and 1 and pass, and the third sees 0 and is closed.
        if (pasan_.fetch_sub(1) <= 0) {
            // Back to zero, so that refused connections do not drive the counter ever further
            // below it.
            pasan_.store(0);
            ::close(cliente);
            cerradas_.fetch_add(1);
            continue;
        }
        std::lock_guard l(candado_);
        pasos_.emplace_back([this, cliente] { pasar(cliente); });
    }
}

// Both ways until either side closes or the relay stops.
void Relevo::pasar(int cliente) {
    const int servidor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = local(destino_);
    // When the destination does not answer, the client is simply closed; this does not count in
    // `cerradas_`.
    if (servidor < 0 || ::connect(servidor, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (servidor >= 0) ::close(servidor);
        ::close(cliente);
        return;
    }
    char bufer[64 * 1024];
    pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
    while (!parar_.load()) {
        if (::poll(p, 2, 100) <= 0) continue;
        bool fin = false;
        for (int i = 0; i < 2 && !fin; ++i) {
            // Hang-ups and errors are read as well: the read then returns what is left, or 0 or
            // less, which ends the relay.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(p[i].fd, bufer, sizeof bufer);
            if (n <= 0) {
                fin = true;
                break;
            }
            // send may take only part of the block, so it goes on from `hecho`: of 1000 bytes with
            // 600 taken, the next call sends 400. `1 - i` is the opposite side, and MSG_NOSIGNAL
            // makes a closed peer an error instead of a SIGPIPE that would end the test process.
            for (ssize_t hecho = 0; hecho < n;) {
                const ssize_t w =
                    ::send(p[1 - i].fd, bufer + hecho, static_cast<std::size_t>(n - hecho), MSG_NOSIGNAL);
                if (w <= 0) {
                    fin = true;
                    break;
                }
                hecho += w;
            }
        }
        if (fin) break;
    }
    ::close(servidor);
    ::close(cliente);
}

} // namespace brimharrow::prueba
