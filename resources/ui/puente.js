// The bridge to the launcher: commands go out through window.webkit.messageHandlers.nativo, messages
// come in through window.instalador.mensaje, and account requests are relayed by the launcher.

import { s } from "./estado.js";

export function nativo(comando) {
  try {
    window.webkit?.messageHandlers?.nativo?.postMessage(comando);
  } catch {
    // Without a launcher (a plain browser) the page still works; nothing receives the command.
  }
}

// A command with the language shown, once the language is known.
export function enviar(a, extra = {}) {
  nativo(s.idiomaSabido ? { a, idioma: s.idioma, ...extra } : { a, ...extra });
}

let ultimoId = 0;
const pendientes = new Map();
const esperaApi = 30000;

// Sends an account request; `alResponder(estado, d)` runs once, with estado 0 if nothing comes back.
export function api(metodo, ruta, cuerpo, alResponder) {
  const id = ++ultimoId;
  const reloj = setTimeout(() => responderApi(id, 0, null), esperaApi);
  pendientes.set(id, { alResponder, reloj });
  const extra = { id, metodo, ruta };
  if (cuerpo !== undefined) extra.cuerpo = cuerpo;
  enviar("api", extra);
}

// The launcher's answer to request `id`; one that comes after the limit finds nothing waiting.
export function responderApi(id, estado, d) {
  const p = pendientes.get(id);
  if (!p) return;
  pendientes.delete(id);
  clearTimeout(p.reloj);
  p.alResponder(Number.isInteger(estado) ? estado : 0, d !== null && typeof d === "object" && !Array.isArray(d) ? d : {});
}

// Takes the launcher's messages: `receptores[m.t](m)` for each.
export function escuchar(receptores) {
  window.instalador = {
    mensaje(m) {
      if (m === null || typeof m !== "object") return;
      const receptor = Object.hasOwn(receptores, m.t) ? receptores[m.t] : null;
      if (!receptor) return;
      try {
        receptor(m);
      } catch (e) {
        // One message the page could not take must not stop the next ones.
        console.error("brimharrow: message not shown", m.t, e);
      }
    },
  };
}
