#pragma once
// The snapshot mode: the page settles, a picture of it is saved, the launcher quits. And the page
// script of --guion, evaluated in the page a second after it loaded, in the window as well (the
// tests of the real window act through the page with it).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/anfitrion.hpp"
#include "shell/trabajos.hpp"

namespace brimharrow {

// The snapshot request of `--captura ARCHIVO [SEGUNDOS]`.
struct Captura {
    std::string archivo;
    double segundos = 12.0;
};

class Instantanea {
  public:
    Instantanea(Trabajos& fondo, std::shared_ptr<Anfitrion> anfitrion, std::optional<Captura> captura,
                std::vector<std::string> argumentos, std::function<void(const std::string&)> narrar)
        : fondo_(fondo), anfitrion_(std::move(anfitrion)), captura_(std::move(captura)),
          argumentos_(std::move(argumentos)), narrar_(std::move(narrar)) {}

    // The page finished loading: the script a second later; with a snapshot request, quieto() after
    // its seconds and the picture 3 s after that.
    void alCargar();

  private:
    void guardar(const Imagen& imagen);

    Trabajos& fondo_;
    std::shared_ptr<Anfitrion> anfitrion_;
    std::optional<Captura> captura_;
    std::vector<std::string> argumentos_;
    std::function<void(const std::string&)> narrar_;
    bool capturada_ = false;
};

} // namespace brimharrow
