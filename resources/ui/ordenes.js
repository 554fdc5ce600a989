// The player's commands: what each control sends to the launcher and what the page shows at once,
// and the launcher's answer when it refuses to start the game.

import { cancelarGoogle, confirmarCodigo, entrar, entrarConGoogle, pedirSesion, salir } from "./cuenta.js";
import { cambiar, puedeJugar, s } from "./estado.js";
import { enviar } from "./puente.js";
import { compuesta, conocido, idiomas } from "./textos.js";
import { abrirAjustes, cerrarAjustes, decir, enfocar, focoEnVista } from "./vista.js";

// The progress screen shows at once, before the launcher's first figures.
function empezarOrden(orden) {
  cambiar({ orden, progreso: null, error: null, aviso: null });
}

let relojJugar = null;
function jugar() {
  if (!puedeJugar()) return;
  enviar("jugar");
  clearTimeout(relojJugar);
  // The launcher closes when the game opens; if it stays, Play comes back after a while.
  relojJugar = setTimeout(() => cambiar({ jugar: { ...s.jugar, ocupado: false } }), 8000);
  cambiar({ jugar: { ocupado: true, motivo: null } });
}

// The buttons, by id.
export const acciones = {
  "b-minimizar": () => enviar("minimizar"),
  "b-cerrar": () => enviar("cerrar"),
  "b-ajustes": () => abrirAjustes(),
  "b-cerrar-ajustes": () => cerrarAjustes(),
  "b-carpeta": () => enviar("carpeta"),
  "b-error-carpeta": () => enviar("carpeta"),
  "b-error-reparar": () => {
    enviar("reparar");
    empezarOrden("reparar");
  },
  "b-instalar": () => {
    enviar("instalar");
    empezarOrden("instalar");
    enfocar("b-pausa");
  },
  "b-pausa": () => enviar(s.progreso?.pausado ? "reanudar" : "pausa"),
  "b-reintentar": () => {
    enviar("reintentar");
    cambiar(s.orden ? { error: null, progreso: null } : { error: null });
    focoEnVista();
  },
  "b-volver": () => {
    enviar("volver");
    cambiar({ error: null, orden: null, progreso: null });
    focoEnVista();
  },
  "b-jugar": jugar,
  "b-aviso": () => {
    cambiar({ aviso: null });
    focoEnVista();
  },
  "b-reparar": () => {
    cerrarAjustes();
    enviar("reparar");
    empezarOrden("reparar");
    enfocar("b-pausa");
  },
  "b-abrir": () => enviar("abrir"),
  "b-sesion": () => pedirSesion(),
  "b-google": () => entrarConGoogle(),
  "b-google-no": () => cancelarGoogle(),
  "b-salir": () => salir(),
  "b-otra": () => salir(),
};

export function cambiarIdioma(nuevo) {
  if (!idiomas.includes(nuevo) || (nuevo === s.idioma && s.idiomaSabido)) return;
  cambiar({ idioma: nuevo, idiomaSabido: true });
  enviar("idioma");
}

export function cambiarModo(modo) {
  if (modo !== "completa" && modo !== "ventana") return;
  enviar("inicio", { modo });
  // Without a report yet there is nothing to keep it in; the redraw puts the choice back.
  cambiar(s.est ? { est: { ...s.est, inicio: modo } } : {});
}

export const controles = {
  acciones,
  idioma: cambiarIdioma,
  modo: cambiarModo,
  entrar,
  codigo: confirmarCodigo,
  arrastrar: () => enviar("arrastrar"),
};

// The launcher's "jugar" message: it did not start the game, and says why.
export function recibirJugar(m) {
  const motivo = conocido("jugar", m.r, "fallo");
  const cuenta =
    s.cuenta.fase === "google" ? s.cuenta
    : motivo === "sesion" ? { ...s.cuenta, fase: "fuera", nombre: null, correo: null, ocupado: false }
    : motivo === "falta_2fa" ? { ...s.cuenta, fase: "codigo", ocupado: false }
    : s.cuenta;
  cambiar({ jugar: { ocupado: false, motivo }, cuenta });
  decir(compuesta("jugar", motivo, "fallo"));
  if (cuenta.fase === "fuera" && motivo === "sesion") enfocar("c-correo");
  if (cuenta.fase === "codigo" && motivo === "falta_2fa") enfocar("c-codigo");
}
