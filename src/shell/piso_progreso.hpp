#pragma once

// What the page is shown of one order across its tries.

#include <algorithm>
#include <mutex>

#include "registros/registros.hpp"

namespace brimharrow {

// A try that starts again (after a wait for the network, or Retry) counts from zero what the
// last try had already done: the kept files and partial files are found again within seconds.
// Until the new try has planned its download, the page keeps seeing the last try's figures of the
// same release (nothing was removed meanwhile), so its progress does not drop to nothing; from the
// plan on, the try's own figures are what is on disk, and they are shown as they are, also when
// they are lower. A try of another release (another total) starts its own figures. Called from the
// run's threads.
class PisoProgreso {
  public:
    Progreso aplicar(Progreso p) {
        std::lock_guard l(candado_);
        if (p.total == 0 && total_ > 0) {
            // Not known yet (the try is preparing): the figures so far stand.
            p.total = total_;
            p.totalArchivos = totalArchivos_;
        }
        if (p.total != total_) {
            hecho_ = 0;
            archivos_ = 0;
        }
        if (p.porBajar < 0) {
            p.hecho = std::max(p.hecho, hecho_);
            p.archivos = std::max(p.archivos, archivos_);
        }
        total_ = p.total;
        totalArchivos_ = p.totalArchivos;
        hecho_ = p.hecho;
        archivos_ = p.archivos;
        return p;
    }

  private:
    std::mutex candado_;
    std::int64_t hecho_ = 0;
    std::int64_t total_ = 0;
    int archivos_ = 0;
    int totalArchivos_ = 0;
};

} // namespace brimharrow
