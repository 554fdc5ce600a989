#pragma once
// Texts kept one after another in blocks that never move: a view handed out stays valid as long as the
// store lives, however many texts are added after it. For the paths of a release, which would
// otherwise cost an allocation (and its bookkeeping) each.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace brimharrow {

class Textos {
  public:
    Textos() = default;
    Textos(Textos&&) noexcept = default;
    Textos& operator=(Textos&&) noexcept = default;
    // A copy would hand out views into the original: copy the texts one by one instead.
    Textos(const Textos&) = delete;
    Textos& operator=(const Textos&) = delete;

    // A copy of `texto` in the store.
    std::string_view guardar(std::string_view texto);
    void vaciar();

  private:
    void nuevoBloque(std::size_t minimo);

    std::vector<std::unique_ptr<char[]>> bloques_;
    char* libre_ = nullptr;
    std::size_t quedan_ = 0;
    std::size_t siguiente_ = 4096; // the next block's size; blocks grow to 1 MiB
};

} // namespace brimharrow
