#pragma once
// A block update: a file whose old version is on disk is built from the blocks that version already
// has (its plan says which and where) and only the others are fetched, runs of adjacent missing
// blocks one range request each, a few at once. The whole file is verified as always before it goes
// into place.

#include <cstdint>

#include "installer/carpeta_instalacion.hpp"
#include "installer/plan_bloques.hpp"
#include "platform/debajo.hpp"
#include "registros/registros.hpp"

namespace brimharrow {

class Corrida;
class Mando;
class OrigenContenidos;

class ActualizacionBloques {
  public:
    // Into the game of `carpeta`, from `origen`, counting in `corrida`, held and cancelled by `mando`;
    // all four outlive this.
    ActualizacionBloques(const CarpetaInstalacion& carpeta, const OrigenContenidos& origen, Corrida& corrida,
                         Mando& mando)
        : carpeta_(carpeta), origen_(origen), corrida_(corrida), mando_(mando) {}

    // One attempt at `archivo` by `plan`, through its folder `suya` (opened below the install folder):
    // true once the file is in place; false when it did not work out (the file is then to be fetched
    // whole). What the partial file holds of the content stays for the next attempt, which fetches
    // only the blocks still missing. `contados`: the file's bytes counted in the run so far, kept up
    // to date. Throws Cancelado (also when the group is held with stretches not started yet: the next
    // attempt fetches them), Fallo::disco and the network's failures.
    bool intentar(const ArchivoMan& archivo, const PlanBloques& plan, const plataforma::Carpeta& suya,
                  std::int64_t& contados) const;

  private:
    const CarpetaInstalacion& carpeta_;
    const OrigenContenidos& origen_;
    Corrida& corrida_;
    Mando& mando_;
};

} // namespace brimharrow
