// What each message from the launcher does to the page, by its `t`.

import { pedirSesion, recibirGoogle } from "./cuenta.js";
import { esperaSinCuenta, recibirEspera } from "./espera.js";
import { cambiar, juegoConocido, ordenConocida, s, sinOrden } from "./estado.js";
import { cadena, cadenas, cifra, espejoMaximo, limiteMaximo, procedencia, proxyMaximo, tamano, web } from "./formato.js";
import { recibirJugar } from "./ordenes.js";
import { responderApi } from "./puente.js";
import { conocido, idiomas } from "./textos.js";
import { anunciar, anunciarAvance, anunciarError, decir, t, textoDeEleccion } from "./vista.js";

function proxyDe(p) {
  if (p === null || typeof p !== "object" || !["sistema", "ninguno", "direccion"].includes(p.modo)) return null;
  const url = p.modo === "direccion" && typeof p.url === "string" && p.url.length <= proxyMaximo ? p.url : "";
  return { modo: p.modo, url, credenciales: p.modo === "direccion" && p.credenciales === true };
}

function recibirEstado(m) {
  const c = {};
  if (idiomas.includes(m.idioma)) {
    c.idioma = m.idioma;
    c.idiomaSabido = true;
  }
  const antes = s.est ?? {};
  c.est = {
    ruta: cadena(m.ruta) ?? antes.ruta ?? null,
    libre: cifra(m.libre) ?? antes.libre ?? null,
    parcial: typeof m.parcial === "boolean" ? m.parcial : !!antes.parcial,
    instalado: typeof m.instalado === "boolean" ? m.instalado : !!antes.instalado,
    version: cadena(m.version) ?? antes.version ?? "",
    nueva: cadena(m.nueva) ?? antes.nueva ?? "",
    inicio: m.inicio === "ventana" || m.inicio === "completa" ? m.inicio : antes.inicio ?? "completa",
    limite: Number.isInteger(m.limite) && m.limite >= 0 && m.limite <= limiteMaximo ? m.limite : antes.limite ?? 0,
    total: "total" in m ? cifra(m.total) : antes.total ?? null,
    necesita: "necesita" in m ? cifra(m.necesita) : antes.necesita ?? null,
    revisado: cifra(m.revisado) ?? antes.revisado ?? null,
    // Absent when there is no game folder: nothing to take.
    ocupa: cifra(m.ocupa),
    quedarse: typeof m.quedarse === "boolean" ? m.quedarse : !!antes.quedarse,
    // The player's cache or mirror, "" for none; a launcher that does not say keeps what was known.
    espejo: typeof m.espejo === "string" && m.espejo.length <= espejoMaximo ? m.espejo : antes.espejo ?? "",
    // The proxy setting ({ modo, url, credenciales }); a launcher that does not say keeps what was known.
    proxy: proxyDe(m.proxy) ?? antes.proxy ?? { modo: "sistema", url: "", credenciales: false },
  };
  const pantalla = m.pantalla === "instalar" || m.pantalla === "principal" ? m.pantalla : null;
  if (pantalla) {
    // A screen ends whatever order, wait or error was being shown.
    Object.assign(c, { pantalla, ...sinOrden, error: null, cierre: false, jugarTras: null });
  }
  if (juegoConocido(m.juego)) {
    c.juego = m.juego;
    // The game runs: Play's own "opening" is over.
    if (m.juego === "jugando" || m.juego === "enmarcha") c.jugar = { ...s.jugar, ocupado: false };
  }
  // The order that runs or waits, as the launcher names it: its screen, whoever asked for it. A
  // report that names none ends nothing (the launcher ends an order with a screen or a failure).
  const orden = ordenConocida(m.orden);
  if (orden) {
    Object.assign(c, { orden, error: null });
    if (m.esperando === true) c.espera = s.espera ?? esperaSinCuenta();
    if (m.esperando === false) c.espera = null;
  }
  if (!s.pantalla && !pantalla && c.est.instalado) c.pantalla = "principal";
  const primera = !s.sesionPedida;
  if (primera) c.sesionPedida = true;
  const previo = { orden: s.orden, espera: s.espera, error: s.error, juego: s.juego };
  cambiar(c);
  if (primera) pedirSesion();
  anunciarEstado(previo, pantalla, c);
}

const fines = { instalar: "finInstalar", actualizar: "finActualizar" };

// What a report changes by itself is said once, on the change: an install or update that ended
// with the game in place (a repair or a move says its own notice), the game that started to run.
function anunciarEstado(antes, pantalla, c) {
  if (pantalla && !antes.espera && !antes.error && Object.hasOwn(fines, antes.orden ?? "") && c.est.instalado)
    decir(fines[antes.orden], { version: c.est.version });
  else if (c.juego === "jugando" && antes.juego !== "jugando") anunciar(t("jugando") + ". " + t("estadoJugando"));
}

function recibirProgreso(m) {
  const anterior = s.progreso;
  cambiar({
    progreso: {
      modo: cadena(m.modo) ?? anterior?.modo ?? "prep",
      hecho: cifra(m.hecho) ?? 0,
      total: cifra(m.total),
      vel: cifra(m.vel),
      resta: cifra(m.resta),
      archivos: cifra(m.archivos),
      totalArchivos: cifra(m.totalArchivos),
      pausado: m.pausado === true,
      porBajar: cifra(m.porBajar),
      procedencia: procedencia(m.procedencia),
    },
    // The launcher names the order; progress that does not keeps the one shown, and with none the
    // progress screen still shows, under the install's title.
    orden: ordenConocida(m.orden) ?? s.orden ?? "instalar",
    espera: null, // the launcher's next try has started
    error: null,
  });
  anunciarAvance(anterior);
}

function recibirError(m) {
  cambiar({
    error: { clave: conocido("error", m.clave, "otro"), detalle: cadena(m.detalle) ?? "", enUso: m.enUso === true, caducada: m.caducada === true },
    espera: null,
    // The run is over: whatever order comes next takes the settings as they are.
    espejoLuego: false,
    jugar: { ...s.jugar, ocupado: false },
    jugarTras: null,
    cierre: false,
  });
  anunciarError();
}

function recibirNovedades(m) {
  cambiar({ novedades: { version: cadena(m.version) ?? "", es: cadenas(m.es), en: cadenas(m.en) } });
}

// The notices the page knows, with the values their texts take: a repair done, an update the
// launcher made by itself, a move or uninstall ended, and a game that closed badly or at once.
const avisos = new Map([
  ["reparado", (m) => ({ n: cifra(m.archivos) ?? 0 })],
  ["actualizado", (m) => ({ version: cadena(m.version) ?? "" })],
  ["desinstalado", (m) => ({ tamano: tamano(s.idioma, cifra(m.bytes) ?? 0) })],
  ["mudado", (m) => ({ ruta: cadena(m.ruta) ?? "~" })],
  ["noMudado", (m) => ({ ruta: cadena(m.ruta) ?? "~" })],
  ["juegoBreve", () => ({})],
  ["juegoFallo", () => ({})],
]);
// The notices that end the order the page was showing.
const terminanOrden = ["desinstalado", "mudado", "noMudado"];

function recibirAviso(m) {
  if (!avisos.has(m.clave)) return;
  const valores = avisos.get(m.clave)(m);
  const fin = terminanOrden.includes(m.clave) ? { ...sinOrden, error: null, eleccion: null, confirmar: false } : {};
  cambiar({ ...fin, aviso: m.clave, avisoValores: valores });
  decir(m.clave === "reparado" && valores.n > 0 ? (valores.n === 1 ? "reparadoUno" : "reparadoVarios") : m.clave, valores);
}

function recibirEleccion(m) {
  const motivo = cadena(m.motivo);
  const eleccion = { ruta: cadena(m.ruta) ?? "~", juego: m.juego === true, motivo, necesita: cifra(m.necesita), libre: cifra(m.libre) };
  cambiar({ eleccion });
  const [clave, valores] = textoDeEleccion(eleccion);
  decir(clave, valores);
}

// Play found a newer release: the update runs first, then the game opens.
function recibirAntesDeJugar(m) {
  const version = cadena(m.version) ?? "";
  cambiar({ jugarTras: version, jugar: { ocupado: true, motivo: null } });
  decir("antesDeJugar", { version });
}

// The player closed the window while an order runs: the page asks what to do.
function recibirCerrar() {
  cambiar({ cierre: true });
}

export const receptores = {
  estado: recibirEstado,
  progreso: recibirProgreso,
  novedades: recibirNovedades,
  error: recibirError,
  espera: recibirEspera,
  aviso: recibirAviso,
  eleccion: recibirEleccion,
  abrir: () => {
    cambiar({ abrirFallo: true });
    decir("abrirFallo", { ruta: s.est?.ruta || "~" });
  },
  navegador: (m) => {
    const url = web(m.url);
    if (!url || s.cuenta.fase !== "google") return;
    cambiar({ googleUrl: url });
    decir("googleCopia");
  },
  api: (m) => responderApi(m.id, m.estado, m.d),
  google: recibirGoogle,
  jugar: recibirJugar,
  antesDeJugar: recibirAntesDeJugar,
  cerrar: recibirCerrar,
};
