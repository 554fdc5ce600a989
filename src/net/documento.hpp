#pragma once
// A small document of the release server as text: a GET into a memory sink, one attempt.

#include <cstddef>
#include <stop_token>
#include <string>

namespace brimharrow {

class Red;

// The body of a 200 answer at `url`. Throws Fallo::red with the transport error's description,
// "<last path component>: <status>" (status 0 when there was no HTTP answer), or
// "<last path component>: más de <limite> bytes" when the body is longer than `limite`; a stop
// request on `parar` ends it at once with Cancelado.
std::string documento(Red& red, const std::string& url, std::size_t limite = 64u << 20,
                      std::stop_token parar = {});

} // namespace brimharrow
