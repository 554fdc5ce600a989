#pragma once
// The download phase of a run: the free-space check, what partial files and block plans already hold,
// six workers largest first, and per file its ladder, a block update first (when the file has a plan)
// and then the whole file, both under one retry policy. Every download goes into a partial file that
// keeps what arrived and is verified before it replaces anything. Pause and cancel are the group's.

#include <cstdint>

#include "installer/actualizacion_bloques.hpp"
#include "installer/carpeta_instalacion.hpp"
#include "installer/cola.hpp"
#include "installer/plan_bloques.hpp"
#include "platform/debajo.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Corrida;
class Mando;
class OrigenContenidos;

// The room `lista` needs in the game of `carpeta` before anything is planned or fetched for it: its
// sizes, less what its partial files already take (none looked for when `sinRestos`), plus the
// margin. Throws Fallo::espacio when the disk lacks it; Descargador::descargar checks again, exactly.
void comprobarEspacio(const CarpetaInstalacion& carpeta, const Entradas& lista, bool sinRestos);

class Descargador {
  public:
    // Into the game of `carpeta`, from `origen`, counting in `corrida`, held and cancelled by `mando`;
    // all four outlive this.
    Descargador(const CarpetaInstalacion& carpeta, const OrigenContenidos& origen, Corrida& corrida,
                Mando& mando)
        : carpeta_(carpeta), origen_(origen), corrida_(corrida), mando_(mando),
          bloques_(carpeta, origen, corrida, mando) {}

    // Downloads `lista` into the game folder. First the room: what is not on disk yet, plus a margin,
    // must fit (Fallo::espacio, before anything changes). A file with a plan in `planes` is built from
    // its blocks first. `sinRestos`: the game folder was made by this run, so no partial file of an
    // earlier one is looked for. Each worker drains the queue until it is empty or one of its files
    // fails for good; that failure (the first) is thrown once all have stopped. Cancelado when the
    // group is cancelled.
    void descargar(Entradas lista, const PlanesBloques& planes = {}, bool sinRestos = false) const;

  private:
    // One file, all its attempts; `contados`: its bytes already counted in the run (what its partial
    // file kept from before, or what its plan finds on disk). `raiz`: the install folder, opened once
    // for the whole phase.
    void olvidar(std::int64_t& contados) const;
    void bajar(const ArchivoMan& archivo, std::int64_t contados, const PlanBloques* plan, bool sinRestos,
               const plataforma::Carpeta& raiz) const;

    const CarpetaInstalacion& carpeta_;
    const OrigenContenidos& origen_;
    Corrida& corrida_;
    Mando& mando_;
    const ActualizacionBloques bloques_;
};

} // namespace brimharrow
