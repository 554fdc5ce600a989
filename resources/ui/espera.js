// An order that lost the server waits for it: the launcher says how long ("espera") and then tries
// again by itself. The page counts those seconds down and offers to try at once or to stop waiting.

import { cambiar, ordenConocida, s } from "./estado.js";
import { cadena, cifra } from "./formato.js";
import { enviar } from "./puente.js";
import { anunciarEspera, focoEnEspera } from "./vista.js";

let reloj = null;
let vez = 0; // counts the waits, so a clock left over from an earlier one stops itself
let quieta = false;

function parar() {
  clearInterval(reloj);
  reloj = null;
}

// Counts down to `hasta` from a clock tick every second. The seconds left are read from the time,
// not counted: a window whose timers were slowed still shows the right figure.
function contar(resta) {
  parar();
  if (quieta || resta === null || resta === 0) return;
  const hasta = Date.now() + resta * 1000;
  const esta = vez;
  reloj = setInterval(() => {
    const e = s.espera;
    if (!e || e.vez !== esta || e.fase !== "cuenta") return parar();
    const quedan = Math.max(0, Math.ceil((hasta - Date.now()) / 1000));
    if (quedan === e.resta) return;
    // At 0 the launcher is starting its next try; its progress follows.
    cambiar({ espera: { ...e, resta: quedan, fase: quedan === 0 ? "reintentando" : "cuenta" } });
    if (quedan === 0) parar();
  }, 1000);
}

export function recibirEspera(m) {
  const segundos = cifra(m.segundos);
  const resta = segundos === null ? null : Math.ceil(segundos);
  vez += 1;
  cambiar({
    espera: { resta, fase: resta === 0 ? "reintentando" : "cuenta", detalle: cadena(m.detalle) ?? "", parado: m.parado === true, vez },
    // The launcher names the order that waits; a wait that does not keeps the one shown.
    orden: ordenConocida(m.orden) ?? s.orden ?? "instalar",
    error: null,
    jugarTras: null, // Play waits for no update that waits
  });
  contar(resta);
  anunciarEspera();
  focoEnEspera();
}

// A wait the launcher reports without saying when it tries again (a report in the middle of it, when
// the page has no count of its own): the page says it will be soon.
export function esperaSinCuenta() {
  vez += 1;
  return { resta: null, fase: "cuenta", detalle: "", vez };
}

// Both answer only while counting: once the launcher tries again it ignores a cancel, and a second
// retry would only repeat the one running.
export function reintentarYa() {
  if (s.espera?.fase !== "cuenta") return;
  enviar("reintentar");
  cambiar({ espera: { ...s.espera, fase: "reintentando" } });
}

// The launcher answers with the screen to go back to; until then the page says it is cancelling.
export function cancelarEspera() {
  if (s.espera?.fase !== "cuenta") return;
  enviar("cancelar");
  cambiar({ espera: { ...s.espera, fase: "cancelando" } });
}

// Snapshot mode: the count stops where it is.
export function quietaEspera() {
  quieta = true;
  parar();
}
