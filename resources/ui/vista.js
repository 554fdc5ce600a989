// Everything that touches the document: drawing the state, the live region, the keyboard focus,
// the form fields and the wiring of the controls. It reads the state and never changes it.

import { config } from "./config.js";
import { de, faltaEspacio, puedeGestionar, puedeJugar, puedeReparar, s, vistaActual } from "./estado.js";
import { cadena, conEnlaces, desde, descarga, duracion, entero, mbs, megas, porcentaje, tamano, velocidad, web } from "./formato.js";
import { compuesta, texto } from "./textos.js";

const $ = (id) => document.getElementById(id);

export const t = (clave, valores) => texto(s.idioma, clave, valores);

// ---- Announcements -------------------------------------------------------------------------------

// Says `frase` through the polite live region. The same sentence twice in a row (the same refusal
// after a second try) is still said again: a live region only speaks when its text changes. While
// the settings are open the rest of the page is inert, so the dialog's own region speaks.
export function anunciar(frase) {
  if (!frase) return;
  const region = $("d-ajustes").open ? $("anuncio-ajustes") : $("anuncio");
  region.textContent = region.textContent === frase ? frase + "\u00a0" : frase;
}

export const decir = (clave, valores) => anunciar(t(clave, valores));

// Progress speaks only when what it would say changes: a new phase, the next tenth, a pause.
let ultimoProgreso = "";
function anunciarProgreso(frase) {
  if (frase === ultimoProgreso) return;
  ultimoProgreso = frase;
  anunciar(frase);
}

// Where the bytes come from, as last said: it is said again only when it changes.
let ultimaProcedencia = "";

// What the move from progress `anterior` to the state's progress is worth saying.
export function anunciarAvance(anterior) {
  const p = s.progreso;
  // A new order says where its bytes come from afresh.
  if (!anterior) ultimaProcedencia = "";
  if (anterior && anterior.pausado !== p.pausado) {
    anunciarProgreso(t(p.pausado ? "anuncioPausa" : "anuncioReanudada"));
  } else if (!p.pausado) {
    // Progress is announced by phase and in steps of ten percent, not at every message.
    const fase = t(compuesta("fase", p.modo, "otra"));
    const pct = descarga(p)?.pct ?? null;
    const paso = pct === null ? "" : Math.floor(pct / 10) * 10 + " %";
    const frase = paso ? t("anuncioFase", { fase, porcentaje: paso }) : fase;
    const origen = s.orden === "mover" ? "" : desde(s.idioma, p.procedencia);
    const otroOrigen = origen !== ultimaProcedencia;
    ultimaProcedencia = origen;
    if (frase === ultimoProgreso && !otroOrigen) return;
    ultimoProgreso = frase;
    // One sentence for both: a second one right after would cut the first short.
    anunciar(otroOrigen && origen ? t("anuncioDesde", { frase, desde: origen }) : frase);
  }
}

export const anunciarError = () => anunciar(textoError());

// A wait is said once, when it starts, not at every second of its count; the progress after it is
// said again even in the phase and tenth it had before.
export function anunciarEspera() {
  ultimoProgreso = "";
  ultimaProcedencia = "";
  anunciar(causaEspera() + " " + textoCuenta());
}

// What the order waits for: the server, a server that stopped sending, or the proxy on the way to it.
function causaEspera() {
  const p = s.espera?.proxy;
  if (p) return t("proxy_" + p.motivo, { direccion: p.direccion });
  return t(s.espera?.parado ? "esperaParado" : "esperaCausa");
}

// ---- Focus and fields ----------------------------------------------------------------------------

export const enfocar = (id) => $(id).focus();

// After signing in the next thing a player does is play: Play takes the focus when the main screen
// shows it, the screen's next action otherwise.
export function focoTrasEntrar() {
  if (vistaActual() === "principal") enfocar("b-jugar");
  else focoEnVista();
}

// Focused with its text selected, so typing replaces it.
export function seleccionar(id) {
  $(id).focus();
  $(id).select();
}

// The player's next action on each screen: where the keyboard focus goes when the screen comes.
const principales = { instalar: "b-instalar", principal: "b-jugar", progreso: "b-pausa", espera: "b-reintentar-ya", error: "b-reintentar" };

// After a view changes under the keyboard, focus goes to its next action, or its first control.
export function focoEnVista() {
  const vista = document.querySelector(".vista:not([hidden])");
  const propio = $(principales[vista?.id.slice(2)] ?? "");
  const libre = (b) => !!b && !b.disabled && !b.hidden && b.getClientRects().length > 0;
  const destino = (libre(propio) ? propio : null) ?? vista?.querySelector("button:not([disabled]):not([hidden])") ?? vista?.querySelector("h1");
  if (destino) {
    if (destino.tagName === "H1") destino.tabIndex = -1;
    destino.focus();
  }
}

// A wait that appears while nothing has the keyboard focus gives it to "Retry now"; a control that
// vanished with the progress screen hands it over in `pintar`.
export function focoEnEspera() {
  const activo = document.activeElement;
  if (!activo || activo === document.body) enfocar("b-reintentar-ya");
}

export const leerAcceso = () => ({ correo: $("c-correo").value.trim(), clave: $("c-clave").value });
export const leerCodigo = () => $("c-codigo").value.replace(/\s+/g, "");
export const leerCampoLimite = () => $("a-limite").value;
export const leerCampoEspejo = () => $("a-espejo").value;
export const leerCampoProxy = () => ({
  modo: document.querySelector('input[name="proxy"]:checked')?.value ?? "sistema",
  url: $("a-proxy").value,
  usuario: $("a-proxy-usuario").value,
  clave: $("a-proxy-clave").value,
});

export function vaciarClaves() {
  $("c-clave").value = "";
  $("c-codigo").value = "";
  verClave(false);
}

// The password field shows what is typed, or hides it again.
export function verClave(si) {
  $("c-clave").type = si ? "text" : "password";
  $("b-ver-clave").setAttribute("aria-pressed", String(si));
}

export const claveVisible = () => $("c-clave").type === "text";

export function abrirAjustes() {
  const d = $("d-ajustes");
  if (!d.open) d.showModal();
  ponerTitulo();
  pintarLimite(true);
  pintarEspejo(true);
  pintarProxy(true);
  d.querySelector('input[name="idioma"]:checked')?.focus();
}

export const cerrarAjustes = () => $("d-ajustes").close();

// Snapshot mode: nothing may move from here on.
export const quieto = () => document.documentElement.classList.add("quieto");

// Hands the controls to the player's commands: `acciones[id]` for a button, the rest by name.
export function conectar({ acciones, idioma, modo, limitar, limite, espejo, proxy, entrar, codigo, arrastrar, enlace, quedarse, volverDelCierre }) {
  document.addEventListener("click", (ev) => {
    // A web address never opens inside the launcher: the launcher hands it to the player's browser.
    const a = ev.target.closest("a[href]");
    if (a) {
      ev.preventDefault();
      const url = web(a.getAttribute("href"));
      if (url) enlace(url);
      return;
    }
    const boton = ev.target.closest("button[id]");
    if (boton && !boton.disabled && Object.hasOwn(acciones, boton.id)) acciones[boton.id]();
  });
  for (const r of document.querySelectorAll('input[name="idioma"]')) r.addEventListener("change", () => r.checked && idioma(r.value));
  for (const r of document.querySelectorAll('input[name="modo"]')) r.addEventListener("change", () => r.checked && modo(r.value));
  $("a-limitar").addEventListener("change", () => limitar($("a-limitar").checked));
  $("a-quedarse").addEventListener("change", () => quedarse($("a-quedarse").checked));
  // "Details" is a button that opens and closes what it holds, and says which.
  for (const caja of document.querySelectorAll("details"))
    caja.addEventListener("toggle", () => caja.querySelector("summary").setAttribute("aria-expanded", String(caja.open)));
  // Escape closes the settings (a dialog's own "cancel"): the title names the screen again.
  $("d-ajustes").addEventListener("close", ponerTitulo);
  // Escape on the closing question is "go back".
  $("d-cerrar").addEventListener("cancel", (ev) => {
    ev.preventDefault();
    volverDelCierre();
  });
  const alEnviar = (fn) => (ev) => {
    ev.preventDefault();
    fn();
  };
  $("f-entrar").addEventListener("submit", alEnviar(entrar));
  $("f-codigo").addEventListener("submit", alEnviar(codigo));
  $("f-limite").addEventListener("submit", alEnviar(limite));
  $("f-espejo").addEventListener("submit", alEnviar(espejo));
  $("f-proxy").addEventListener("submit", alEnviar(proxy));
  // The address and credentials are for the address mode only.
  for (const r of document.querySelectorAll('input[name="proxy"]')) r.addEventListener("change", () => pintarProxy(false));
  // A middle click would open the address in a window of its own.
  document.addEventListener("auxclick", (ev) => {
    if (ev.target.closest("a[href]")) ev.preventDefault();
  });
  $("barra").addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || ev.target.closest("button")) return;
    arrastrar();
  });
}

// ---- Drawing -------------------------------------------------------------------------------------

function mostrar(el, si) {
  el.hidden = !si;
}

const ventanas = { instalar: "ventana_instalar", principal: "ventana_principal", espera: "ventana_espera" };
const enCurso = { instalar: "ventana_instalando", actualizar: "ventana_actualizando", reparar: "ventana_reparando", mover: "ventana_moviendo" };

// The window's title names the screen (the launcher's window takes the page's title): a screen
// reader says it when the window gets the focus, a window list shows it.
function tituloVentana(vista) {
  let pantalla = null;
  if ($("d-cerrar").open) pantalla = t("cerrarTitulo");
  else if ($("d-ajustes").open) pantalla = t("ajustesTitulo");
  else if (vista === "error") pantalla = $("error-titulo").textContent;
  else if (vista === "progreso") pantalla = t(de(enCurso, s.orden) ?? "ventana_instalando");
  else if (Object.hasOwn(ventanas, vista)) pantalla = t(ventanas[vista]);
  return pantalla ? t("ventana", { pantalla }) : t("titulo");
}

function ponerTitulo() {
  const titulo = tituloVentana(vistaActual());
  if (document.title !== titulo) document.title = titulo;
}

// The screen drawn last: focus follows a change of screen.
let vistaPintada = null;

// Whether the keyboard focus may be moved to a new screen: it is nowhere in a window the player is
// in, or on the screen that went. Focus in the account panel or in a dialog stays where the player
// put it, and a window in the background is not brought forward by it.
const focoDelEscenario = (activo) =>
  !$("d-ajustes").open &&
  !$("d-cerrar").open &&
  (!activo || activo === document.body ? document.hasFocus() : $("escenario").contains(activo));

export function pintar() {
  const activo = document.activeElement;
  document.documentElement.lang = s.idioma;
  // Only what changed is written: progress repaints many times a second.
  for (const el of document.querySelectorAll("[data-t]")) {
    const v = t(el.dataset.t);
    if (el.textContent !== v) el.textContent = v;
  }
  for (const el of document.querySelectorAll("[data-t-aria]")) {
    const v = t(el.dataset.tAria);
    if (el.getAttribute("aria-label") !== v) el.setAttribute("aria-label", v);
  }

  const vista = vistaActual();
  for (const v of ["cargando", "instalar", "principal", "progreso", "espera", "error"]) mostrar($("v-" + v), v === vista);

  pintarAviso();
  pintarInstalar();
  pintarPrincipal();
  pintarProgreso();
  pintarEspera();
  pintarError();
  pintarCuenta();
  pintarNovedades();
  pintarAjustes();
  pintarCierre();
  ponerTitulo();

  // A new screen takes the keyboard focus to its next action; a control that just disappeared
  // with its screen hands it to the new screen too.
  // The first screen after loading leaves the focus at the top of the page, where Tab starts.
  const anterior = vistaPintada;
  vistaPintada = vista;
  if (vista !== anterior && anterior !== null && anterior !== "cargando" && focoDelEscenario(activo)) focoEnVista();
  else if (activo && activo !== document.body && $("escenario").contains(activo) && activo.getClientRects().length === 0) focoEnVista();
}

// A repair that put files back says how many.
function avisoConCifra() {
  const n = s.avisoValores?.n ?? 0;
  if (s.aviso !== "reparado" || n === 0) return s.aviso;
  return n === 1 ? "reparadoUno" : "reparadoVarios";
}

// What the question after another folder was chosen says: the choices, or why the game cannot
// move there. The key and its values.
export function textoDeEleccion(el) {
  if (el.juego) return ["eleccionConJuego", { ruta: el.ruta }];
  if (!el.motivo) return ["eleccionSinJuego", { ruta: el.ruta }];
  const cifras = el.motivo === "espacio" && conocida(el.necesita) && conocida(el.libre);
  const motivo = el.motivo === "espacio" && !cifras ? "otro" : el.motivo;
  const valores = { ruta: el.ruta };
  if (cifras) Object.assign(valores, { necesita: tamano(s.idioma, el.necesita), libre: tamano(s.idioma, el.libre) });
  return [compuesta("noMudar", motivo, "otro"), valores];
}

function pintarAviso() {
  mostrar($("aviso"), !!s.aviso);
  $("aviso").classList.toggle("malo", s.aviso === "juegoBreve" || s.aviso === "juegoFallo");
  if (s.aviso) $("aviso-texto").textContent = t(avisoConCifra(), s.avisoValores);
  const el = s.eleccion;
  mostrar($("eleccion"), !!el && !s.orden);
  if (!el) return;
  const [clave, valores] = textoDeEleccion(el);
  $("eleccion-texto").textContent = t(clave, valores);
  $("b-mudar").disabled = el.juego || !!el.motivo;
  // A refusal reads as one, in the alert colours.
  $("eleccion").classList.toggle("malo", !!el.motivo);
  $("b-usar").textContent = t(el.juego ? "usarElDeAhi" : "usarCarpeta");
}

const conocida = (v) => v !== null && v !== undefined;

// What an install needs beyond the release itself, as the launcher reckons it.
const margen = 300_000_000;

// How the space needed is made up: the release and the margin, or the margin alone when the game
// folder is there already.
function explicaNecesita(e) {
  if (!conocida(e.necesita)) return "";
  const valores = { margen: tamano(s.idioma, margen) };
  if (conocida(e.total) && e.necesita === e.total + margen) return t("explicaVersionMargen", { ...valores, version: tamano(s.idioma, e.total) });
  if (e.necesita === margen) return t("explicaMargen", valores);
  return t("explicaOtro", valores);
}

function pintarInstalar() {
  const e = s.est ?? {};
  $("i-version").textContent = e.nueva || e.version || t("consultando");
  $("i-tamano").textContent = conocida(e.total) ? tamano(s.idioma, e.total) : t("consultando");
  $("i-libre").textContent = conocida(e.libre) ? tamano(s.idioma, e.libre) : t("consultando");
  $("i-necesita").textContent = conocida(e.necesita) ? tamano(s.idioma, e.necesita) : t("consultando");
  const explica = explicaNecesita(e);
  mostrar($("i-explica"), !!explica);
  $("i-explica").textContent = explica;
  $("i-ruta").textContent = e.ruta || "~";
  $("i-ruta").title = e.ruta || "~"; // the whole path, when the row cuts it short
  const noCabe = faltaEspacio();
  mostrar($("i-sin-espacio"), noCabe);
  if (noCabe) $("i-sin-espacio").textContent = t("sinEspacio", { necesita: tamano(s.idioma, e.necesita), libre: tamano(s.idioma, e.libre) });
  $("v-instalar").classList.toggle("no-cabe", noCabe);
  mostrar($("i-parcial"), e.parcial === true);
  const instalar = $("b-instalar");
  instalar.textContent = t(e.parcial ? "continuarInstalacion" : "instalar");
  // Not `disabled`: the button keeps the keyboard focus and says why it does nothing.
  instalar.setAttribute("aria-disabled", String(noCabe));
  if (noCabe) instalar.setAttribute("aria-describedby", "i-no-instala i-sin-espacio");
  else instalar.removeAttribute("aria-describedby");
  mostrar($("i-no-instala"), noCabe);
  mostrar($("i-ocupa-fila"), conocida(e.ocupa));
  $("i-ocupa").textContent = conocida(e.ocupa) ? tamano(s.idioma, e.ocupa) : "";
}

// The texts of each game state: Play's label and the line under it.
const juegos = {
  consultando: { boton: "comprobando", estado: "estadoConsultando" },
  trabajando: { boton: "actualizando", estado: "estadoTrabajando" },
  listo: { boton: "jugar", estado: "estadoListo" },
  sinred: { boton: "jugarSinRed", estado: "estadoSinRed" },
  abriendo: { boton: "abriendo", estado: "estadoAbriendo" },
  jugando: { boton: "jugando", estado: "estadoJugando" },
  enmarcha: { boton: "enMarcha", estado: "estadoEnMarcha" },
};

// When the launcher last reached the server: the time today, the day and time before.
function momento(idioma, segundos) {
  const fecha = new Date(segundos * 1000);
  const hoy = fecha.toDateString() === new Date().toDateString();
  const hora = { hour: "2-digit", minute: "2-digit" };
  return hoy ? fecha.toLocaleTimeString(idioma, hora) : fecha.toLocaleString(idioma, { day: "numeric", month: "short", ...hora });
}

function pintarPrincipal() {
  const e = s.est ?? {};
  const j = de(juegos, s.juego) ?? juegos.consultando;
  let instalada;
  if (e.instalado) instalada = e.version || t("consultando");
  else instalada = t(e.parcial ? "aMedias" : "noInstalada");
  $("p-version").textContent = instalada;
  let nueva;
  if (e.nueva) nueva = e.nueva === e.version ? `${e.nueva} · ${t("alDia")}` : e.nueva;
  else nueva = s.juego === "sinred" ? t("sinComprobar") : t("consultando");
  $("p-nueva").textContent = nueva;
  const revisado = $("p-revisado");
  revisado.hidden = !(e.revisado > 0);
  revisado.textContent = e.revisado > 0 ? t("revisado", { cuando: momento(s.idioma, e.revisado) }) : "";
  $("p-estado").textContent = t(j.estado);
  $("p-estado").dataset.juego = s.juego;
  const boton = $("b-jugar");
  const ocupado = !puedeJugar();
  // Not `disabled`: the button keeps the keyboard focus while it waits.
  boton.setAttribute("aria-disabled", String(ocupado));
  // The spinner says the launcher is at work, not that the game runs.
  boton.classList.toggle("trabajando", ocupado && s.juego !== "jugando" && s.juego !== "enmarcha");
  $("b-jugar-texto").textContent = s.jugar.ocupado ? t("abriendo") : t(j.boton);
  const modo = e.inicio === "ventana" ? "modoVentana" : "modoCompleta";
  $("p-modo").textContent = t("modoInicio", { modo: t(modo) });
  mostrar($("p-motivo"), !!s.jugar.motivo);
  if (s.jugar.motivo) $("p-motivo").textContent = t(compuesta("jugar", s.jugar.motivo, "fallo"));
}

const sinProgreso = { modo: "prep", hecho: 0, total: null, vel: null, resta: null, archivos: null, totalArchivos: null, pausado: false, porBajar: null, procedencia: null };
const titulos = { instalar: "progresoInstalar", actualizar: "progresoActualizar", reparar: "progresoReparar", mover: "progresoMover" };

function pintarProgreso() {
  const p = s.progreso ?? sinProgreso;
  $("progreso-titulo").textContent = t(de(titulos, s.orden) ?? "progresoInstalar");
  // A move copies the whole game: all of it is what it has to bring, and it cannot pause.
  const mover = s.orden === "mover";
  $("g-fase").textContent = t(mover ? "faseMover" : compuesta("fase", p.modo, "otra"));
  $("g-datos").previousElementSibling.textContent = t(mover ? "copiado" : "descargado");
  $("g-porbajar").previousElementSibling.textContent = t(mover ? "porCopiar" : "porBajar");
  mostrar($("b-pausa"), !mover);
  mostrar($("g-pausado"), p.pausado);
  $("v-progreso").classList.toggle("pausado", p.pausado);
  // The bar and the figures beside it: the release on the disk, as on the waiting screen.
  const d = descarga(p);
  const pct = d?.pct ?? null;
  const barra = $("g-barra");
  barra.classList.toggle("indeterminada", pct === null);
  if (pct === null) {
    barra.removeAttribute("aria-valuenow");
    $("g-relleno").style.width = "";
    $("g-porcentaje").textContent = "";
  } else {
    barra.setAttribute("aria-valuenow", String(pct));
    $("g-relleno").style.width = pct + "%";
    $("g-porcentaje").textContent = pct + " %";
  }
  $("g-datos").textContent = d ? t("deTotal", { hecho: tamano(s.idioma, d.bajado), total: tamano(s.idioma, d.tamano) }) : t("calculando");
  $("g-vel").textContent = p.pausado ? "–" : p.vel !== null ? velocidad(s.idioma, p.vel) : t("calculando");
  // Nothing said: the release server alone. A move copies, it downloads nothing.
  const origen = mover ? "" : desde(s.idioma, p.procedencia);
  mostrar($("g-desde"), !!origen);
  $("g-desde").textContent = origen;
  const limite = s.est?.limite ?? 0;
  // A move copies on this machine: no download limit holds it back.
  mostrar($("g-limite"), limite > 0 && !mover);
  $("g-limite").textContent = limite > 0 ? t("limiteActual", { limite: mbs(s.idioma, limite) }) : "";
  $("g-resta").textContent = p.pausado ? t("enPausa") : duracion(s.idioma, p.resta) ?? t("calculando");
  $("g-archivos").textContent =
    p.totalArchivos !== null && p.totalArchivos > 0
      ? t("deTotal", { hecho: entero(s.idioma, p.archivos ?? 0), total: entero(s.idioma, p.totalArchivos) })
      : entero(s.idioma, p.archivos ?? 0);
  $("g-porbajar").textContent = d ? tamano(s.idioma, d.quedan) : t("calculando");
  // Play asked for this update first: the game opens once it is done.
  mostrar($("g-luego"), s.jugarTras !== null && s.orden === "actualizar");
  $("b-pausa").textContent = t(p.pausado ? "reanudar" : "pausa");
  $("b-pausa").setAttribute("aria-pressed", String(p.pausado));
}

// The line under the wait's cause: the count to the launcher's own retry, or what happens instead.
function textoCuenta() {
  const e = s.espera;
  if (!e) return "";
  if (e.fase === "reintentando") return t("esperaReintentando");
  if (e.fase === "cancelando") return t("esperaCancelando");
  if (e.resta === null) return t("esperaPronto");
  // The launcher waits a minute at most; a figure past that is still said short.
  const tiempo = e.resta <= 60 ? t("segundos", { s: e.resta }) : duracion(s.idioma, e.resta);
  return t("esperaCuenta", { tiempo });
}

// Why the order waits: the server away, or a server that answered and then stopped sending.
function pintarEspera() {
  const e = s.espera;
  $("espera-titulo").textContent = t(de(titulos, s.orden) ?? "progresoInstalar");
  $("w-causa").textContent = causaEspera();
  $("w-cuenta").textContent = textoCuenta();
  // What the order had in place before it lost the server is kept for its next try.
  const p = s.progreso;
  const guardado = !!p && p.hecho > 0;
  mostrar($("w-guardado"), guardado);
  if (guardado) {
    const pct = porcentaje(p.hecho, p.total);
    mostrar($("w-barra"), pct !== null);
    $("w-barra").setAttribute("aria-valuenow", String(pct ?? 0));
    $("w-relleno").style.width = (pct ?? 0) + "%";
    const hecho = tamano(s.idioma, p.hecho);
    $("w-conservado").textContent = p.total ? t("conservadoDe", { hecho, total: tamano(s.idioma, p.total) }) : t("conservado", { hecho });
  }
  pintarDetalle("w", e?.detalle);
  // Not `disabled`: the pressed button keeps the keyboard focus until the next screen.
  const libre = e?.fase === "cuenta";
  for (const id of ["b-reintentar-ya", "b-cancelar-espera"]) $(id).setAttribute("aria-disabled", String(!libre));
}

// A run of another launcher holds the folder: the launcher says so with a field of its own.
const enUso = (e) => e.enUso === true;
// The release server's signature expired: nothing can be installed or updated, the game still plays.
const caducada = (e) => e.clave === "firma" && e.caducada === true;

function textoError() {
  const e = s.error;
  if (!e) return "";
  if (e.clave === "espacio") {
    const est = s.est;
    if (est && est.necesita !== null && est.libre !== null)
      return t("error_espacio", { necesita: tamano(s.idioma, est.necesita), libre: tamano(s.idioma, est.libre) });
    return t("error_espacioSinCifras");
  }
  if (enUso(e)) return t("error_enUso");
  if (caducada(e)) return t("error_caducada");
  return t(compuesta("error", e.clave, "otro"));
}

// Each failure the player can do something about has a title that names it.
const titulosError = {
  red: "errorTituloRed",
  espacio: "errorTituloEspacio",
  disco: "errorTituloDisco",
  abierto: "errorTituloAbierto",
  programa: "errorTituloPrograma",
  firma: "errorTituloFirma",
};

// The launcher's own words on a failure (a transfer's message, a path) are for whoever looks into
// it: they stay behind "Details", closed until the player opens them.
function pintarDetalle(prefijo, detalle) {
  const texto = typeof detalle === "string" && detalle.trim() !== "" ? detalle : "";
  const caja = $(prefijo + "-detalles");
  if (!texto && caja.open) caja.open = false;
  mostrar(caja, !!texto);
  $(prefijo + "-ver-detalle").setAttribute("aria-expanded", String(caja.open));
  if ($(prefijo + "-detalle").textContent !== texto) $(prefijo + "-detalle").textContent = texto;
}

function pintarError() {
  const e = s.error;
  $("error-titulo").textContent = t(
    !e ? "errorTitulo" : enUso(e) ? "errorTituloEnUso" : caducada(e) ? "errorTituloCaducada" : (de(titulosError, e.clave) ?? "errorTitulo"),
  );
  $("e-texto").textContent = textoError();
  pintarDetalle("e", e?.detalle);
  mostrar($("b-error-carpeta"), !!e && e.clave === "espacio");
  // A missing game program is what a repair puts back.
  mostrar($("b-error-reparar"), !!e && e.clave === "programa");
}

function pintarCuenta() {
  const c = s.cuenta;
  const fase = c.fase;
  mostrar($("c-comprobando"), fase === "comprobando");
  mostrar($("c-sinservidor"), fase === "sinservidor");
  mostrar($("f-entrar"), fase === "fuera");
  mostrar($("c-google"), fase === "google");
  const url = fase === "google" ? s.googleUrl : null;
  mostrar($("c-google-url-nota"), !!url);
  mostrar($("c-google-url"), !!url);
  if ($("c-google-url").value !== (url ?? "")) $("c-google-url").value = url ?? "";
  mostrar($("f-codigo"), fase === "codigo");
  mostrar($("c-dentro"), fase === "dentro");
  const conGoogle = !!cadena(config.googleCliente);
  mostrar($("b-google"), conGoogle);
  mostrar($("c-separador"), conGoogle);
  for (const [id, fila, direccion] of [
    ["c-olvido", "c-olvido", config.cuentaClaveOlvidada],
    ["c-nueva", "c-nueva-fila", config.cuentaNueva],
  ]) {
    const url = web(direccion);
    mostrar($(fila), !!url);
    if (url) $(id).setAttribute("href", url);
    else $(id).removeAttribute("href");
    $(id).title = t("enlaceNavegador");
  }
  $("b-entrar").textContent = t(c.ocupado && fase === "fuera" ? "entrando" : "entrar");
  $("b-salir").textContent = t(c.ocupado && fase === "dentro" ? "saliendo" : "salir");
  for (const id of ["b-entrar", "b-google", "b-codigo", "b-salir", "b-otra", "b-sesion"]) $(id).disabled = c.ocupado;
  $("c-nombre").textContent = c.nombre || c.correo || t("cuentaSinNombre");
  $("c-correo-texto").textContent = c.nombre && c.correo ? c.correo : "";
  mostrar($("c-correo-texto"), !!(c.nombre && c.correo));
  mostrar($("c-mensaje"), !!c.mensaje);
  $("c-mensaje").textContent = c.mensaje ? t(c.mensaje) : "";
  $("c-mensaje").classList.toggle("bien", c.mensaje === "salida");
}

function pintarNovedades() {
  const n = s.novedades;
  const lista = n ? n[s.idioma] : [];
  $("notas-titulo").textContent = n && n.version ? t("novedadesDe", { version: n.version }) : t("novedades");
  const claves = s.idioma + "\u0000" + lista.join("\u0000");
  if ($("notas-lista").dataset.claves !== claves) {
    $("notas-lista").dataset.claves = claves;
    $("notas-lista").replaceChildren(
      ...lista.map((linea) => {
        const li = document.createElement("li");
        for (const trozo of conEnlaces(linea)) {
          if (trozo.texto !== undefined) {
            li.append(trozo.texto);
            continue;
          }
          const a = document.createElement("a");
          a.href = trozo.url;
          a.textContent = trozo.url;
          a.title = t("enlaceNavegador");
          li.append(a);
        }
        return li;
      }),
    );
  }
  mostrar($("notas-lista"), lista.length > 0);
  mostrar($("notas-vacia"), lista.length === 0);
  $("notas-vacia").textContent = t(n ? "sinNovedades" : "sinNovedadesAun");
}

const cierres = { instalar: "cerrarInstalar", actualizar: "cerrarActualizar", reparar: "cerrarReparar" };

// The question on closing during an order, over everything else.
function pintarCierre() {
  const d = $("d-cerrar");
  $("cerrar-texto").textContent = t(de(cierres, s.orden) ?? "cerrarInstalar");
  if (s.cierre && !d.open) {
    if ($("d-ajustes").open) $("d-ajustes").close();
    d.showModal();
    enfocar("b-seguir-fondo");
  } else if (!s.cierre && d.open) {
    d.close();
  }
}

function pintarAjustes() {
  for (const r of document.querySelectorAll('input[name="idioma"]')) r.checked = r.value === s.idioma;
  const modo = s.est?.inicio === "ventana" ? "ventana" : "completa";
  for (const r of document.querySelectorAll('input[name="modo"]')) r.checked = r.value === modo;
  $("b-reparar").disabled = !puedeReparar();
  $("b-abrir").disabled = !s.est?.instalado;
  $("a-quedarse").checked = !!s.est?.quedarse;
  mostrar($("a-abrir-nota"), (s.abrirPedido || s.abrirFallo) && !!s.est?.instalado);
  $("a-abrir-nota").textContent = s.abrirFallo ? t("abrirFallo", { ruta: s.est?.ruta || "~" }) : s.abrirPedido ? t("abrirPedido", { ruta: s.est?.ruta || "~" }) : "";
  mostrar($("a-no-disponible"), !puedeReparar());
  const ocupa = s.est?.ocupa;
  const valores = { tamano: tamano(s.idioma, ocupa ?? 0), ruta: s.est?.ruta || "~" };
  mostrar($("a-ocupa"), conocida(ocupa));
  $("a-ocupa").textContent = conocida(ocupa) ? t("ocupaAjustes", valores) : "";
  $("b-mover").disabled = !puedeGestionar() || !s.est?.instalado;
  $("b-desinstalar").disabled = !puedeGestionar();
  mostrar($("a-confirmar"), s.confirmar && puedeGestionar());
  $("a-confirmar-texto").textContent = t("desinstalarPregunta", valores);
  pintarLimite(false);
  pintarEspejo(false);
  pintarProxy(false);
}

// The launcher's limit as last written into the controls. They are written again only when it
// changes (or the dialog opens): a redraw while the player types must not undo the typing.
let limiteEscrito = { bytes: null, idioma: null, texto: "" };

export const escribirLimite = () => pintarLimite(true);

function pintarLimite(forzar) {
  const bytes = s.est?.limite ?? 0;
  const campo = $("a-limite");
  const nuevo = forzar || bytes !== limiteEscrito.bytes;
  // After a language change the figure is written again with that language's decimal mark,
  // unless the player has typed over it.
  const otraMarca = s.idioma !== limiteEscrito.idioma && campo.value === limiteEscrito.texto;
  if (nuevo) $("a-limitar").checked = bytes > 0;
  if (nuevo || otraMarca) {
    campo.value = bytes > 0 ? megas(s.idioma, bytes, false) : "";
    limiteEscrito = { bytes, idioma: s.idioma, texto: campo.value };
  }
  const limitando = $("a-limitar").checked;
  campo.disabled = !limitando;
  $("b-limite").disabled = !limitando;
  const error = s.errorLimite;
  mostrar($("a-limite-error"), !!error);
  $("a-limite-error").textContent = error ? t(error) : "";
  // Applied: the figure in force, said beside the field.
  const hecho = s.limiteHecho && !error;
  mostrar($("a-limite-hecho"), hecho);
  $("a-limite-hecho").textContent = hecho ? (bytes > 0 ? t("limiteHecho", { limite: mbs(s.idioma, bytes) }) : t("limiteQuitado")) : "";
  if (error) campo.setAttribute("aria-invalid", "true");
  else campo.removeAttribute("aria-invalid");
}

// The launcher's cache or mirror as last written into the field: written again only when it changes
// (or the dialog opens), so a redraw leaves what the player types alone.
// The proxy setting as the launcher reports it: the radio buttons and the address follow a new report
// (or the settings opening); credentials are never shown, only whether some are saved.
let proxyEscrito = null;

export const escribirProxy = () => pintarProxy(true);

function pintarProxy(forzar) {
  const p = s.est?.proxy ?? { modo: "sistema", url: "", credenciales: false };
  const clave = p.modo + " " + p.url + " " + p.credenciales;
  if (forzar || clave !== proxyEscrito) {
    for (const r of document.querySelectorAll('input[name="proxy"]')) r.checked = r.value === p.modo;
    $("a-proxy").value = p.url;
    $("a-proxy-usuario").value = "";
    $("a-proxy-clave").value = "";
    proxyEscrito = clave;
  }
  const direccion = (document.querySelector('input[name="proxy"]:checked')?.value ?? p.modo) === "direccion";
  for (const id of ["a-proxy", "a-proxy-usuario", "a-proxy-clave"]) $(id).disabled = !direccion;
  mostrar($("a-proxy-guardadas"), direccion && p.modo === "direccion" && p.credenciales);
  const error = s.errorProxy;
  mostrar($("a-proxy-error"), !!error);
  $("a-proxy-error").textContent = error ? t(error) : "";
  $("a-proxy").setAttribute("aria-invalid", String(!!error));
}

let espejoEscrito = null;

export const escribirEspejo = () => pintarEspejo(true);

function pintarEspejo(forzar) {
  const url = s.est?.espejo ?? "";
  const campo = $("a-espejo");
  if (forzar || url !== espejoEscrito) {
    campo.value = url;
    espejoEscrito = url;
  }
  $("b-quitar-espejo").disabled = !url;
  const error = s.errorEspejo;
  mostrar($("a-espejo-error"), !!error);
  $("a-espejo-error").textContent = error ? t(error) : "";
  if (error) campo.setAttribute("aria-invalid", "true");
  else campo.removeAttribute("aria-invalid");
  mostrar($("a-espejo-nota"), s.espejoLuego && !!s.orden);
}
