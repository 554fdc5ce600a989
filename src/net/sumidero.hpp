#pragma once
// Where the body of a request goes. Red::pedir calls every hook on the caller's thread (the driving
// thread only gathers the body into blocks), never under a lock of the client; what a hook throws
// ends the request and reaches the caller.
//
// A stage (etapa.hpp) is a sink that passes what it gets on to another: a hashing stage today, a
// decoding stage later, between the connection and the sink that stores the body.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brimharrow {

struct Peticion;

class Sumidero {
  public:
    using Lector = std::function<void(const char*, std::size_t)>;

    virtual ~Sumidero() = default;

    // Before the request goes out: what the sink asks for of the content (a range, when it keeps part
    // of it already). Called again, with nothing written in between, when the same request is tried
    // once more.
    virtual void ajustar(Peticion&) {}
    // What it keeps from before (the bytes the range leaves out), read back from where it keeps them,
    // handed to `leer` in order. False when they cannot be read: then it keeps nothing, and the next
    // ajustar asks for the whole content.
    virtual bool releer(const Lector&) { return true; }
    // Before the first bytes of the body: they are byte `desde` of the content. 0 after a range was
    // asked for: the server sent the whole content instead, and what was kept goes.
    virtual void empezar(std::int64_t) {}
    // The body, in order.
    virtual void escribir(const char* datos, std::size_t n) = 0;
    // The request succeeded: every byte asked for went through escribir.
    virtual void terminar() {}
};

} // namespace brimharrow
