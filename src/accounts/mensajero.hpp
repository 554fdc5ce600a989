#pragma once
// The seam through which accounts and launch flows talk to the page: one message object (its kind
// under "t") per call. The desktop shell provides it; it may be called from any thread and returns
// at once (delivery happens later, on the main thread).

#include <functional>

#include <nlohmann/json.hpp>

namespace brimharrow {

using Mensajero = std::function<void(nlohmann::json mensaje)>;

} // namespace brimharrow
