// The launcher page: shows what the launcher reports (window.instalador.mensaje) and sends the
// player's commands to it (window.webkit.messageHandlers.nativo). This module only wires the others:
// estado.js (what the page knows), vista.js (the document), puente.js (the launcher), recibir.js
// (its messages), cuenta.js (the account flows), espera.js (an order waiting for the server) and
// ordenes.js (the player's commands).

import { quietaEspera } from "./espera.js";
import { alCambiar } from "./estado.js";
import { controles } from "./ordenes.js";
import { escuchar, nativo } from "./puente.js";
import { receptores } from "./recibir.js";
import { conectar, pintar, quieto } from "./vista.js";

alCambiar(pintar);
escuchar(receptores);
window.quieto = () => {
  quieto();
  quietaEspera();
};
conectar(controles);

// Back at the window after leaving it: the launcher checks for a new release when its last check is
// old.
let fuera = false;
const alIrse = () => {
  fuera = true;
};
const alVolver = () => {
  if (!fuera || document.visibilityState !== "visible") return;
  fuera = false;
  nativo({ a: "vuelta" });
};
window.addEventListener("blur", alIrse);
window.addEventListener("focus", alVolver);
document.addEventListener("visibilitychange", () => (document.visibilityState === "visible" ? alVolver() : alIrse()));

pintar();
nativo({ a: "listo" });
