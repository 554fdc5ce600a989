// What the page knows. `s` is frozen and only `cambiar` replaces it, then redraws: a change made from
// a timer or a late answer is on screen as surely as one made by a message.

const juegos = ["consultando", "trabajando", "listo", "sinred", "abriendo", "jugando", "enmarcha"];
// The orders the page has a screen for; the launcher names the one that runs.
const ordenes = ["instalar", "actualizar", "reparar", "mover"];

export let s = congelar({
  // The language shown; `idiomaSabido` turns true once the launcher or the player has named it.
  idioma: (navigator.language || "").toLowerCase().startsWith("en") ? "en" : "es",
  idiomaSabido: false,
  est: null, // the figures of the last "estado"
  pantalla: null, // "instalar" | "principal"
  juego: "consultando",
  orden: null, // while an order runs: "instalar" | "actualizar" | "reparar" | "mover"
  progreso: null,
  // While the order waits for the server: { resta (whole seconds to the launcher's own retry, null
  // when it did not say), fase: "cuenta" | "reintentando" | "cancelando", detalle, vez }.
  espera: null,
  error: null, // { clave, detalle, enUso (another launcher holds the folder), caducada (the release's signature expired) }
  aviso: null, // a notice key
  avisoValores: {}, // the values its text takes
  eleccion: null, // another folder chosen with a game installed: { ruta, juego (one is there) }
  confirmar: false, // the settings ask whether to uninstall
  abrirFallo: false, // the file manager could not show the game
  googleUrl: null, // the sign-in address, when the launcher could not open a browser with it
  errorLimite: null, // why the limit typed in the settings was refused, a text key
  limiteHecho: false, // the player applied a limit (or removed it): the settings say it is in force
  errorEspejo: null, // why the cache or mirror address typed was refused, a text key
  // The cache or mirror was changed while an order ran: the order keeps its sources, the next one
  // takes the new setting.
  espejoLuego: false,
  novedades: null, // { version, es, en }
  abrirPedido: false, // the game was asked to show in the file manager since the settings opened
  cuenta: { fase: "comprobando", nombre: null, correo: null, mensaje: null, ocupado: false },
  jugar: { ocupado: false, motivo: null },
  // The release Play updates to first (the game opens when the update is done), or null.
  jugarTras: null,
  cierre: false, // the player closed the window during an order: the page asks what to do
  sesionPedida: false, // the session is asked once, after the first report
});

let redibujar = () => {};

// The function that draws `s`; the entry module names it once.
export function alCambiar(fn) {
  redibujar = fn;
}

// Replaces the fields named in `cambios` and redraws.
export function cambiar(cambios) {
  s = congelar({ ...s, ...cambios });
  redibujar();
}

function congelar(v) {
  if (v !== null && typeof v === "object" && !Object.isFrozen(v)) {
    for (const hijo of Object.values(v)) congelar(hijo);
    Object.freeze(v);
  }
  return v;
}

// `tabla[clave]` for the table's own keys only: outside text such as "constructor" finds nothing.
export const de = (tabla, clave) => (typeof clave === "string" && Object.hasOwn(tabla, clave) ? tabla[clave] : undefined);

export const juegoConocido = (juego) => juegos.includes(juego);

// The order the launcher named, when the page knows it; null otherwise.
export const ordenConocida = (orden) => (ordenes.includes(orden) ? orden : null);

// ---- What follows from the state -----------------------------------------------------------------

export function vistaActual() {
  if (s.error) return "error";
  if (s.espera) return "espera";
  if (s.orden) return "progreso";
  if (s.pantalla === "instalar") return "instalar";
  if (s.pantalla === "principal") return "principal";
  return "cargando";
}

export function faltaEspacio() {
  const e = s.est;
  return !!e && e.necesita !== null && e.libre !== null && e.libre < e.necesita;
}

// Play answers only for a game that is ready (or offline) and not already opening.
export const puedeJugar = () => (s.juego === "listo" || s.juego === "sinred") && !s.jugar.ocupado;

// What ends a running order on the page: its progress, its wait and the order itself, and the word
// that a change of the cache or mirror waits for the next one.
export const sinOrden = Object.freeze({ orden: null, progreso: null, espera: null, espejoLuego: false });

// Not while the game runs, or is being started: its files are in use.
const enJuego = ["trabajando", "abriendo", "jugando", "enmarcha"];
export const puedeReparar = () => !!s.est?.instalado && !s.orden && !enJuego.includes(s.juego);

// Move and uninstall: a game folder is there, nothing runs and the game is not in use.
export const puedeGestionar = () => s.est?.ocupa !== null && s.est?.ocupa !== undefined && !s.orden && !enJuego.includes(s.juego);
