// The player's commands: what each control sends to the launcher and what the page shows at once,
// and the launcher's answer when it refuses to start the game.

import { cancelarGoogle, confirmarCodigo, entrar, entrarConGoogle, pedirSesion, salir } from "./cuenta.js";
import { cancelarEspera, reintentarYa } from "./espera.js";
import { cambiar, faltaEspacio, puedeJugar, s, sinOrden } from "./estado.js";
import { leerEspejo, leerLimite, mbs, tamano } from "./formato.js";
import { enviar } from "./puente.js";
import { compuesta, conocido, idiomas } from "./textos.js";
import { abrirAjustes, cerrarAjustes, claveVisible, decir, enfocar, escribirEspejo, escribirLimite, focoEnVista, leerCampoEspejo, leerCampoLimite, seleccionar, verClave } from "./vista.js";

// The progress screen shows at once, before the launcher's first figures.
function empezarOrden(orden) {
  cambiar({ ...sinOrden, orden, error: null, aviso: null });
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
  "b-ajustes": () => {
    // The dialog opens on the launcher's values; a refusal from last time is gone with what was typed.
    cambiar({ errorLimite: null, errorEspejo: null, abrirPedido: false, abrirFallo: false, confirmar: false });
    abrirAjustes();
  },
  "b-cerrar-ajustes": () => cerrarAjustes(),
  "b-quitar-espejo": () => {
    enviarEspejo("");
    // The button goes with the setting: the keyboard stays on the field, to type another one.
    enfocar("a-espejo");
  },
  "b-carpeta": () => enviar("carpeta"),
  "b-error-carpeta": () => enviar("carpeta"),
  "b-error-reparar": () => {
    enviar("reparar");
    empezarOrden("reparar");
  },
  "b-instalar": () => {
    // The launcher would refuse it for want of space: the page says so instead.
    if (faltaEspacio()) {
      const e = s.est;
      decir("sinEspacio", { necesita: tamano(s.idioma, e.necesita), libre: tamano(s.idioma, e.libre) });
      return;
    }
    enviar("instalar");
    empezarOrden("instalar");
    enfocar("b-pausa");
  },
  "b-pausa": () => enviar(s.progreso?.pausado ? "reanudar" : "pausa"),
  "b-reintentar": () => {
    enviar("reintentar");
    cambiar(s.orden ? { error: null, progreso: null, espera: null } : { error: null });
    focoEnVista();
  },
  "b-volver": () => {
    enviar("volver");
    cambiar({ ...sinOrden, error: null });
    focoEnVista();
  },
  "b-reintentar-ya": reintentarYa,
  "b-cancelar-espera": cancelarEspera,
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
  "b-abrir": () => {
    enviar("abrir");
    // The launcher does not hear back from the file manager: the page says what it asked for, and
    // where the game is when nothing opens.
    cambiar({ abrirPedido: true, abrirFallo: false });
    decir("abrirPedido", { ruta: s.est?.ruta || "~" });
  },
  // The question on closing during an order.
  "b-seguir-fondo": () => {
    enviar("ocultar");
    cambiar({ cierre: false });
  },
  "b-detener-salir": () => enviar("salir"),
  "b-cerrar-volver": () => volverDelCierre(),
  "b-ver-clave": () => verClave(!claveVisible()),
  "b-sesion": () => pedirSesion(),
  "b-google": () => entrarConGoogle(),
  "b-google-no": () => cancelarGoogle(),
  "b-salir": () => salir(),
  "b-otra": () => salir(),
  // Managing the install: the folder chooser first; the launcher then asks what to do there.
  "b-mover": () => {
    cerrarAjustes();
    enviar("carpeta");
  },
  "b-mudar": () => {
    enviar("mudar");
    cambiar({ eleccion: null });
    empezarOrden("mover");
    focoEnVista();
  },
  "b-usar": () => {
    enviar("usar");
    cambiar({ eleccion: null });
    focoEnVista();
  },
  "b-eleccion-no": () => {
    cambiar({ eleccion: null });
    focoEnVista();
  },
  "b-desinstalar": () => {
    cambiar({ confirmar: true });
    enfocar("b-desinstalar-no");
  },
  "b-desinstalar-si": () => {
    enviar("desinstalar");
    cambiar({ confirmar: false });
    cerrarAjustes();
  },
  "b-desinstalar-no": () => {
    cambiar({ confirmar: false });
    enfocar("b-desinstalar");
  },
};

function volverDelCierre() {
  cambiar({ cierre: false });
  focoEnVista();
}

// "Keep the launcher open while playing", stored by the launcher.
export function quedarse(si) {
  enviar("quedarse", { si });
  cambiar(s.est ? { est: { ...s.est, quedarse: si } } : {});
}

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

// Sends the download rate limit and keeps it as the one in force until the launcher reports it.
function enviarLimite(bytes) {
  enviar("limite", { bytes });
  decir(bytes > 0 ? "limiteHecho" : "limiteQuitado", { limite: mbs(s.idioma, bytes) });
  if (!s.est) return cambiar({ errorLimite: null, limiteHecho: true });
  cambiar({ errorLimite: null, limiteHecho: true, est: { ...s.est, limite: bytes } });
  // The field shows the figure in force as the page writes it, even when it did not change.
  escribirLimite();
}

// The "limit" box: ticked, the player types a figure next; unticked, no limit at once.
export function limitar(si) {
  if (!si && s.est?.limite !== 0) return enviarLimite(0);
  cambiar({ errorLimite: null });
  if (si) enfocar("a-limite");
}

// The figure typed in MB/s; a refused one says why next to the field and sends nothing.
export function aplicarLimite() {
  const r = leerLimite(leerCampoLimite());
  if (r.error) {
    cambiar({ errorLimite: r.error, limiteHecho: false });
    decir(r.error);
    seleccionar("a-limite");
    return;
  }
  enviarLimite(r.bytes);
}

// Sends the player's cache or mirror ("" for none) and keeps it as the one in force until the
// launcher reports it. An order that runs keeps its sources: the page says the change waits for the
// next one. One that waits for the server takes it with its next try, as the launcher makes it.
function enviarEspejo(url) {
  enviar("espejo", { url });
  const luego = !!s.orden && !s.espera && !s.error && url !== (s.est?.espejo ?? "");
  cambiar({ errorEspejo: null, espejoLuego: s.espejoLuego || luego, ...(s.est ? { est: { ...s.est, espejo: url } } : {}) });
  escribirEspejo();
  if (luego) decir("espejoLuego");
}

// The address typed; a refused one says why next to the field and sends nothing.
export function aplicarEspejo() {
  const r = leerEspejo(leerCampoEspejo());
  if (r.error) {
    cambiar({ errorEspejo: r.error });
    decir(r.error);
    seleccionar("a-espejo");
    return;
  }
  enviarEspejo(r.url);
}

export const controles = {
  acciones,
  idioma: cambiarIdioma,
  modo: cambiarModo,
  limitar,
  limite: aplicarLimite,
  espejo: aplicarEspejo,
  entrar,
  codigo: confirmarCodigo,
  arrastrar: () => enviar("arrastrar"),
  quedarse,
  volverDelCierre,
  enlace: (url) => {
    enviar("enlace", { url });
    decir("enlaceAbierto", { direccion: url });
  },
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
