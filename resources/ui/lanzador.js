// The launcher page: shows what the launcher reports (window.instalador.mensaje) and sends the
// player's commands to it (window.webkit.messageHandlers.nativo).

import { config } from "./config.js";
import { cadena, cadenas, cifra, duracion, entero, gb, porcentaje, tamano, velocidad } from "./formato.js";
import { idiomas, texto } from "./textos.js";

const $ = (id) => document.getElementById(id);

// `tabla[clave]` for the table's own keys only: outside text such as "constructor" finds nothing.
const de = (tabla, clave) => (typeof clave === "string" && Object.hasOwn(tabla, clave) ? tabla[clave] : undefined);

// ---- What the page knows -------------------------------------------------------------------------

const s = {
  // The language shown; `idiomaSabido` turns true once the launcher or the player has named it.
  idioma: (navigator.language || "").toLowerCase().startsWith("en") ? "en" : "es",
  idiomaSabido: false,
  est: null, // the figures of the last "estado"
  pantalla: null, // "instalar" | "principal"
  juego: "consultando",
  orden: null, // while an order runs: "instalar" | "actualizar" | "reparar"
  progreso: null,
  error: null, // { clave, detalle }
  aviso: null, // a notice key
  novedades: null, // { version, es, en }
  cuenta: { fase: "comprobando", nombre: null, correo: null, mensaje: null, ocupado: false },
  jugar: { ocupado: false, motivo: null },
};

// ---- Talking to the launcher ---------------------------------------------------------------------

function nativo(comando) {
  try {
    window.webkit?.messageHandlers?.nativo?.postMessage(comando);
  } catch {
    // Without a launcher (a plain browser) the page still works; nothing receives the command.
  }
}

function enviar(a, extra = {}) {
  nativo(s.idiomaSabido ? { a, idioma: s.idioma, ...extra } : { a, ...extra });
}

let sesionPedida = false;
let ultimoId = 0;
const pendientes = new Map();
const esperaApi = 30000;

// Sends an account request; `alResponder(estado, d)` runs once, with estado 0 if nothing comes back.
function api(metodo, ruta, cuerpo, alResponder) {
  const id = ++ultimoId;
  const reloj = setTimeout(() => responderApi(id, 0, null), esperaApi);
  pendientes.set(id, { alResponder, reloj });
  const extra = { id, metodo, ruta };
  if (cuerpo !== undefined) extra.cuerpo = cuerpo;
  enviar("api", extra);
}

function responderApi(id, estado, d) {
  const p = pendientes.get(id);
  if (!p) return;
  pendientes.delete(id);
  clearTimeout(p.reloj);
  p.alResponder(Number.isInteger(estado) ? estado : 0, d !== null && typeof d === "object" && !Array.isArray(d) ? d : {});
}

// ---- Texts ---------------------------------------------------------------------------------------

const t = (clave, valores) => texto(s.idioma, clave, valores);

// Says `frase` through the polite live region. The same sentence twice in a row (the same refusal
// after a second try) is still said again: a live region only speaks when its text changes.
function anunciar(frase) {
  if (!frase) return;
  const region = $("anuncio");
  region.textContent = region.textContent === frase ? frase + "\u00a0" : frase;
}

// Progress speaks only when what it would say changes: a new phase, the next tenth, a pause.
let ultimoProgreso = "";
function anunciarProgreso(frase) {
  if (frase === ultimoProgreso) return;
  ultimoProgreso = frase;
  anunciar(frase);
}

function mostrar(el, si) {
  el.hidden = !si;
}

// ---- Drawing -------------------------------------------------------------------------------------

function vistaActual() {
  if (s.error) return "error";
  if (s.orden) return "progreso";
  if (s.pantalla === "instalar") return "instalar";
  if (s.pantalla === "principal") return "principal";
  return "cargando";
}

function pintar() {
  const activo = document.activeElement;
  const html = document.documentElement;
  html.lang = s.idioma;
  document.title = t("titulo");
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
  for (const v of ["cargando", "instalar", "principal", "progreso", "error"]) mostrar($("v-" + v), v === vista);

  pintarAviso();
  pintarInstalar();
  pintarPrincipal();
  pintarProgreso();
  pintarError();
  pintarCuenta();
  pintarNovedades();
  pintarAjustes();

  // A control that just disappeared with its screen hands the keyboard focus to the new screen.
  if (activo && activo !== document.body && $("escenario").contains(activo) && activo.getClientRects().length === 0) focoEnVista();
}

function pintarAviso() {
  mostrar($("aviso"), s.aviso === "reparado");
  if (s.aviso === "reparado") $("aviso-texto").textContent = t("reparado");
}

function pintarInstalar() {
  const e = s.est ?? {};
  $("i-version").textContent = e.nueva || e.version || t("consultando");
  $("i-tamano").textContent = e.total !== null && e.total !== undefined ? gb(s.idioma, e.total) : t("consultando");
  $("i-libre").textContent = e.libre !== null && e.libre !== undefined ? gb(s.idioma, e.libre) : t("consultando");
  $("i-necesita").textContent = e.necesita !== null && e.necesita !== undefined ? gb(s.idioma, e.necesita) : t("consultando");
  $("i-ruta").textContent = e.ruta || "~";
  $("i-ruta").title = e.ruta || "~"; // the whole path, when the row cuts it short
  const noCabe = faltaEspacio();
  mostrar($("i-sin-espacio"), noCabe);
  if (noCabe) $("i-sin-espacio").textContent = t("sinEspacio", { necesita: gb(s.idioma, e.necesita), libre: gb(s.idioma, e.libre) });
  $("v-instalar").classList.toggle("no-cabe", noCabe);
  mostrar($("i-parcial"), e.parcial === true);
  $("b-instalar").textContent = t(e.parcial ? "continuarInstalacion" : "instalar");
}

function faltaEspacio() {
  const e = s.est;
  return !!e && e.necesita !== null && e.libre !== null && e.libre < e.necesita;
}

const juegos = {
  consultando: { boton: "comprobando", estado: "estadoConsultando", activo: false },
  trabajando: { boton: "actualizando", estado: "estadoTrabajando", activo: false },
  listo: { boton: "jugar", estado: "estadoListo", activo: true },
  sinred: { boton: "jugarSinRed", estado: "estadoSinRed", activo: true },
};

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
  $("p-estado").textContent = t(j.estado);
  $("p-estado").dataset.juego = s.juego;
  const boton = $("b-jugar");
  const ocupado = !j.activo || s.jugar.ocupado;
  // Not `disabled`: the button keeps the keyboard focus while it waits.
  boton.setAttribute("aria-disabled", String(ocupado));
  boton.classList.toggle("trabajando", ocupado);
  $("b-jugar-texto").textContent = s.jugar.ocupado ? t("abriendo") : t(j.boton);
  const modo = e.inicio === "ventana" ? "modoVentana" : "modoCompleta";
  $("p-modo").textContent = t("modoInicio", { modo: t(modo) });
  mostrar($("p-motivo"), !!s.jugar.motivo);
  if (s.jugar.motivo) $("p-motivo").textContent = t("jugar_" + s.jugar.motivo);
}

const fases = { prep: "fase_prep", comp: "fase_comp", reusa: "fase_reusa", desc: "fase_desc", fin: "fase_fin" };

function pintarProgreso() {
  const p = s.progreso ?? { modo: "prep", hecho: 0, total: null, vel: null, resta: null, archivos: null, totalArchivos: null, pausado: false, porBajar: null };
  const titulos = { instalar: "progresoInstalar", actualizar: "progresoActualizar", reparar: "progresoReparar" };
  $("progreso-titulo").textContent = t(titulos[s.orden] ?? "progresoInstalar");
  const fase = t(de(fases, p.modo) ?? "fase_otra");
  $("g-fase").textContent = fase;
  mostrar($("g-pausado"), p.pausado);
  $("v-progreso").classList.toggle("pausado", p.pausado);
  const pct = porcentaje(p.hecho, p.total);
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
  $("g-datos").textContent = p.total ? t("deTotal", { hecho: tamano(s.idioma, p.hecho), total: tamano(s.idioma, p.total) }) : tamano(s.idioma, p.hecho);
  $("g-vel").textContent = p.pausado ? "–" : p.vel !== null ? velocidad(s.idioma, p.vel) : t("calculando");
  $("g-resta").textContent = p.pausado ? t("enPausa") : duracion(s.idioma, p.resta) ?? t("calculando");
  $("g-archivos").textContent =
    p.totalArchivos !== null && p.totalArchivos > 0
      ? t("deTotal", { hecho: entero(s.idioma, p.archivos ?? 0), total: entero(s.idioma, p.totalArchivos) })
      : entero(s.idioma, p.archivos ?? 0);
  $("g-porbajar").textContent = p.porBajar !== null ? tamano(s.idioma, p.porBajar) : t("calculando");
  $("b-pausa").textContent = t(p.pausado ? "reanudar" : "pausa");
  $("b-pausa").setAttribute("aria-pressed", String(p.pausado));
}

function textoError() {
  const e = s.error;
  if (!e) return "";
  if (e.clave === "espacio") {
    const est = s.est;
    if (est && est.necesita !== null && est.libre !== null)
      return t("error_espacio", { necesita: gb(s.idioma, est.necesita), libre: gb(s.idioma, est.libre) });
    return t("error_espacioSinCifras");
  }
  // A run of another launcher holds the folder: the launcher says so in the detail of an "otro".
  if (e.clave === "otro" && e.detalle.startsWith("carpeta en uso por otro lanzador:")) return t("error_enUso");
  const conocidas = ["red", "disco", "abierto", "programa", "otro"];
  return t("error_" + (conocidas.includes(e.clave) ? e.clave : "otro"));
}

function pintarError() {
  const e = s.error;
  $("e-texto").textContent = textoError();
  const detalle = e && e.detalle.trim() !== "" ? e.detalle : null;
  mostrar($("e-detalle"), !!detalle);
  $("e-detalle").textContent = detalle ? t("detalle", { detalle }) : "";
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
  mostrar($("f-codigo"), fase === "codigo");
  mostrar($("c-dentro"), fase === "dentro");
  const conGoogle = !!cadena(config.googleCliente);
  mostrar($("b-google"), conGoogle);
  mostrar($("c-separador"), conGoogle);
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
  const claves = lista.join("\u0000");
  if ($("notas-lista").dataset.claves !== claves) {
    $("notas-lista").dataset.claves = claves;
    $("notas-lista").replaceChildren(
      ...lista.map((linea) => {
        const li = document.createElement("li");
        li.textContent = linea;
        return li;
      }),
    );
  }
  mostrar($("notas-lista"), lista.length > 0);
  mostrar($("notas-vacia"), lista.length === 0);
  $("notas-vacia").textContent = t(n ? "sinNovedades" : "sinNovedadesAun");
}

function pintarAjustes() {
  for (const r of document.querySelectorAll('input[name="idioma"]')) r.checked = r.value === s.idioma;
  const modo = s.est?.inicio === "ventana" ? "ventana" : "completa";
  for (const r of document.querySelectorAll('input[name="modo"]')) r.checked = r.value === modo;
  const puede = !!s.est?.instalado && !s.orden && s.juego !== "trabajando";
  $("b-reparar").disabled = !puede;
  $("b-abrir").disabled = !s.est?.instalado;
  mostrar($("a-no-disponible"), !puede);
}

// ---- Messages from the launcher -------------------------------------------------------------------

function recibirEstado(m) {
  const idioma = idiomas.includes(m.idioma) ? m.idioma : null;
  if (idioma) {
    s.idioma = idioma;
    s.idiomaSabido = true;
  }
  const antes = s.est ?? {};
  s.est = {
    ruta: cadena(m.ruta) ?? antes.ruta ?? null,
    libre: cifra(m.libre) ?? antes.libre ?? null,
    parcial: typeof m.parcial === "boolean" ? m.parcial : !!antes.parcial,
    instalado: typeof m.instalado === "boolean" ? m.instalado : !!antes.instalado,
    version: cadena(m.version) ?? antes.version ?? "",
    nueva: cadena(m.nueva) ?? antes.nueva ?? "",
    inicio: m.inicio === "ventana" || m.inicio === "completa" ? m.inicio : antes.inicio ?? "completa",
    total: "total" in m ? cifra(m.total) : antes.total ?? null,
    necesita: "necesita" in m ? cifra(m.necesita) : antes.necesita ?? null,
  };
  const pantalla = m.pantalla === "instalar" || m.pantalla === "principal" ? m.pantalla : null;
  if (pantalla) {
    // A screen ends whatever order or error was being shown.
    s.pantalla = pantalla;
    s.orden = null;
    s.progreso = null;
    s.error = null;
  }
  if (de(juegos, m.juego)) {
    s.juego = m.juego;
    if (s.juego !== "trabajando" && !pantalla && s.orden === "actualizar") {
      s.orden = null;
      s.progreso = null;
    }
  }
  if (!s.pantalla && !pantalla && s.est.instalado) s.pantalla = "principal";
  if (!sesionPedida) {
    sesionPedida = true;
    pedirSesion();
  }
}

function recibirProgreso(m) {
  const anterior = s.progreso;
  s.progreso = {
    modo: cadena(m.modo) ?? anterior?.modo ?? "prep",
    hecho: cifra(m.hecho) ?? 0,
    total: cifra(m.total),
    vel: cifra(m.vel),
    resta: cifra(m.resta),
    archivos: cifra(m.archivos),
    totalArchivos: cifra(m.totalArchivos),
    pausado: m.pausado === true,
    porBajar: cifra(m.porBajar),
  };
  if (!s.orden) s.orden = s.est?.instalado ? "actualizar" : "instalar";
  s.error = null;
  const p = s.progreso;
  const fase = t(de(fases, p.modo) ?? "fase_otra");
  if (anterior && anterior.pausado !== p.pausado) {
    anunciarProgreso(t(p.pausado ? "anuncioPausa" : "anuncioReanudada"));
  } else if (!p.pausado) {
    // Progress is announced by phase and in steps of ten percent, not at every message.
    const pct = porcentaje(p.hecho, p.total);
    const paso = pct === null ? "" : Math.floor(pct / 10) * 10 + " %";
    anunciarProgreso(paso ? t("anuncioFase", { fase, porcentaje: paso }) : fase);
  }
}

function recibirError(m) {
  s.error = { clave: cadena(m.clave) ?? "otro", detalle: cadena(m.detalle) ?? "" };
  s.jugar.ocupado = false;
  pintar();
  anunciar(textoError());
}

function recibirNovedades(m) {
  s.novedades = { version: cadena(m.version) ?? "", es: cadenas(m.es), en: cadenas(m.en) };
}

function recibirJugar(m) {
  const motivos = ["sesion", "falta_2fa", "sinred", "nohay", "fallo"];
  const motivo = motivos.includes(m.r) ? m.r : "fallo";
  s.jugar = { ocupado: false, motivo };
  if (motivo === "sesion" && s.cuenta.fase !== "google") {
    s.cuenta = { ...s.cuenta, fase: "fuera", nombre: null, correo: null, ocupado: false };
  } else if (motivo === "falta_2fa" && s.cuenta.fase !== "google") {
    s.cuenta = { ...s.cuenta, fase: "codigo", ocupado: false };
  }
  pintar();
  anunciar(t("jugar_" + motivo));
  if (motivo === "sesion" && !$("f-entrar").hidden) $("c-correo").focus();
  if (motivo === "falta_2fa" && !$("f-codigo").hidden) $("c-codigo").focus();
}

function recibirGoogle(m) {
  if (m.ok === true) {
    const codigo = cadena(m.codigo), verificador = cadena(m.verificador), vuelta = cadena(m.vuelta);
    if (codigo === null || verificador === null || vuelta === null) return finGoogle("google_error");
    s.cuenta = { ...s.cuenta, fase: "google", ocupado: true, mensaje: null };
    api("POST", "/api/entrar/google", { codigo, verificador, vuelta }, (estado, d) => {
      if (estado === 200 && d.ok === true) return entrado(d);
      finGoogle(estado === 400 ? "cuenta_google" : mensajeDeFallo(estado, d));
    });
  } else {
    const motivos = { cancelado: "google_cancelado", error: "google_error", tiempo: "google_tiempo" };
    finGoogle(de(motivos, m.motivo) ?? "google_error");
  }
}

function finGoogle(mensaje) {
  // A late Google answer does not undo a sign-in that already happened.
  if (s.cuenta.fase === "dentro") return;
  s.cuenta = { ...s.cuenta, fase: "fuera", ocupado: false, mensaje };
  pintar();
  anunciar(t(mensaje));
}

function recibirAviso(m) {
  if (m.clave === "reparado") {
    s.aviso = "reparado";
    pintar();
    anunciar(t("reparado"));
  }
}

const receptores = {
  estado: recibirEstado,
  progreso: recibirProgreso,
  novedades: recibirNovedades,
  error: recibirError,
  aviso: recibirAviso,
  api: (m) => responderApi(m.id, m.estado, m.d),
  google: recibirGoogle,
  jugar: recibirJugar,
};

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
    pintar();
  },
};

// Snapshot mode: nothing may move from here on.
window.quieto = () => document.documentElement.classList.add("quieto");

// ---- Account -------------------------------------------------------------------------------------

// The message for an account answer that did not succeed.
function mensajeDeFallo(estado, d) {
  if (estado === 0 || estado >= 500) return "cuenta_red";
  if (estado === 429) return "cuenta_muchos";
  if (estado === 400 && d.error === undefined) return "cuenta_rechazo";
  if (estado === 403 && d.error === "csrf") return "cuenta_csrf";
  if (estado === 401 && d.error === "sesion") return "cuenta_sesion";
  if (estado === 401) return "cuenta_credenciales";
  return "cuenta_otro";
}

function nombreDe(d) {
  return { nombre: cadena(d.cuenta) || null, correo: cadena(d.correo) || null };
}

function entrado(d) {
  const { nombre, correo } = nombreDe(d);
  const conocido = s.cuenta.fase === "dentro" || s.cuenta.fase === "codigo";
  s.cuenta = {
    fase: d.falta_2fa === true ? "codigo" : "dentro",
    nombre: nombre ?? (conocido ? s.cuenta.nombre : null),
    correo: correo ?? s.cuenta.correo ?? null,
    mensaje: null,
    ocupado: false,
  };
  if (s.jugar.motivo === "sesion" || (s.jugar.motivo === "falta_2fa" && s.cuenta.fase === "dentro")) s.jugar.motivo = null;
  $("c-clave").value = "";
  $("c-codigo").value = "";
  pintar();
  if (s.cuenta.fase === "codigo") $("c-codigo").focus();
  else $("b-salir").focus();
}

function pedirSesion() {
  s.cuenta = { ...s.cuenta, fase: "comprobando", ocupado: true, mensaje: null };
  api("GET", "/api/sesion", undefined, (estado, d) => {
    if (estado === 200 && d.conectado === true) {
      const { nombre, correo } = nombreDe(d);
      s.cuenta = { fase: d.falta_2fa === true ? "codigo" : "dentro", nombre, correo, mensaje: null, ocupado: false };
    } else if (estado === 200 && d.conectado === false) {
      s.cuenta = { fase: "fuera", nombre: null, correo: null, mensaje: null, ocupado: false };
    } else if (estado === 200 || estado === 401) {
      s.cuenta = { fase: "fuera", nombre: null, correo: null, mensaje: null, ocupado: false };
    } else {
      s.cuenta = { fase: "sinservidor", nombre: null, correo: null, mensaje: mensajeDeFallo(estado, d), ocupado: false };
    }
  });
}

function entrar(ev) {
  ev.preventDefault();
  if (s.cuenta.ocupado) return;
  const correo = $("c-correo").value.trim();
  const clave = $("c-clave").value;
  if (!correo || !clave) {
    s.cuenta = { ...s.cuenta, mensaje: "faltanDatos" };
    pintar();
    anunciar(t("faltanDatos"));
    (correo ? $("c-clave") : $("c-correo")).focus();
    return;
  }
  s.cuenta = { ...s.cuenta, ocupado: true, mensaje: null, correo };
  pintar();
  api("POST", "/api/entrar", { correo, clave }, (estado, d) => {
    if (estado === 200 && d.ok === true) return entrado(d);
    s.cuenta = { ...s.cuenta, fase: "fuera", ocupado: false, mensaje: mensajeDeFallo(estado, d) };
    pintar();
    anunciar(t(s.cuenta.mensaje));
    // The password is selected, so typing it again replaces it.
    $("c-clave").focus();
    $("c-clave").select();
  });
}

function confirmarCodigo(ev) {
  ev.preventDefault();
  if (s.cuenta.ocupado) return;
  const codigo = $("c-codigo").value.replace(/\s+/g, "");
  if (!codigo) {
    s.cuenta = { ...s.cuenta, mensaje: "faltaCodigo" };
    pintar();
    anunciar(t("faltaCodigo"));
    $("c-codigo").focus();
    return;
  }
  s.cuenta = { ...s.cuenta, ocupado: true, mensaje: null };
  pintar();
  api("POST", "/api/entrar/codigo", { codigo }, (estado, d) => {
    if (estado === 200 && d.ok === true) return entrado({ ...d, falta_2fa: false });
    if (estado === 401) {
      s.cuenta = { fase: "fuera", nombre: null, correo: null, ocupado: false, mensaje: "cuenta_sesion" };
      pintar();
      anunciar(t("cuenta_sesion"));
      $("c-correo").focus();
      return;
    }
    const mensaje = estado === 403 && d.error === "codigo" ? "cuenta_codigo" : mensajeDeFallo(estado, d);
    s.cuenta = { ...s.cuenta, ocupado: false, mensaje };
    pintar();
    anunciar(t(mensaje));
    $("c-codigo").select();
    $("c-codigo").focus();
  });
}

function salir() {
  if (s.cuenta.ocupado) return;
  s.cuenta = { ...s.cuenta, ocupado: true, mensaje: null };
  pintar();
  api("POST", "/api/salir", {}, () => {
    // Whatever the server says, this launcher forgets the session: the player asked to leave.
    enviar("olvidar");
    s.cuenta = { fase: "fuera", nombre: null, correo: null, ocupado: false, mensaje: "salida" };
    s.jugar.motivo = null;
    pintar();
    anunciar(t("salida"));
    $("c-correo").focus();
  });
}

function entrarConGoogle() {
  const cliente = cadena(config.googleCliente);
  if (!cliente || s.cuenta.ocupado) return;
  s.cuenta = { ...s.cuenta, fase: "google", mensaje: null };
  enviar("google", { cliente });
  pintar();
  $("b-google-no").focus();
}

function cancelarGoogle() {
  enviar("google_no");
  finGoogle("google_cancelado");
  $("b-google").focus();
}

// ---- The player's commands -----------------------------------------------------------------------

function empezarOrden(orden) {
  s.orden = orden;
  s.progreso = null;
  s.error = null;
  s.aviso = null;
  pintar();
}

let relojJugar = null;
const acciones = {
  "b-minimizar": () => enviar("minimizar"),
  "b-cerrar": () => enviar("cerrar"),
  "b-ajustes": () => abrirAjustes(),
  "b-cerrar-ajustes": () => $("d-ajustes").close(),
  "b-carpeta": () => enviar("carpeta"),
  "b-error-carpeta": () => enviar("carpeta"),
  "b-error-reparar": () => {
    enviar("reparar");
    empezarOrden("reparar");
  },
  "b-instalar": () => {
    enviar("instalar");
    empezarOrden("instalar");
    $("b-pausa").focus();
  },
  "b-pausa": () => {
    const pausado = !!s.progreso?.pausado;
    enviar(pausado ? "reanudar" : "pausa");
  },
  "b-reintentar": () => {
    const orden = s.orden;
    enviar("reintentar");
    s.error = null;
    if (orden) s.progreso = null;
    pintar();
    focoEnVista();
  },
  "b-volver": () => {
    enviar("volver");
    s.error = null;
    s.orden = null;
    s.progreso = null;
    pintar();
    focoEnVista();
  },
  "b-jugar": () => {
    if ($("b-jugar").getAttribute("aria-disabled") === "true") return;
    enviar("jugar");
    s.jugar = { ocupado: true, motivo: null };
    clearTimeout(relojJugar);
    // The launcher closes when the game opens; if it stays, Play comes back after a while.
    relojJugar = setTimeout(() => {
      s.jugar.ocupado = false;
      pintar();
    }, 8000);
    pintar();
  },
  "b-aviso": () => {
    s.aviso = null;
    pintar();
    focoEnVista();
  },
  "b-reparar": () => {
    $("d-ajustes").close();
    enviar("reparar");
    empezarOrden("reparar");
    $("b-pausa").focus();
  },
  "b-abrir": () => enviar("abrir"),
  "b-sesion": () => pedirSesion(),
  "b-google": () => entrarConGoogle(),
  "b-google-no": () => cancelarGoogle(),
  "b-salir": () => salir(),
  "b-otra": () => salir(),
};

// After a view changes under the keyboard, focus goes to its first control.
function focoEnVista() {
  const vista = document.querySelector(".vista:not([hidden])");
  const destino = vista?.querySelector("button:not([disabled]):not([hidden])") ?? vista?.querySelector("h1");
  if (destino) {
    if (destino.tagName === "H1") destino.tabIndex = -1;
    destino.focus();
  }
}

function abrirAjustes() {
  pintar();
  const d = $("d-ajustes");
  if (!d.open) d.showModal();
  d.querySelector('input[name="idioma"]:checked')?.focus();
}

function cambiarIdioma(nuevo) {
  if (!idiomas.includes(nuevo) || (nuevo === s.idioma && s.idiomaSabido)) return;
  s.idioma = nuevo;
  s.idiomaSabido = true;
  enviar("idioma");
  pintar();
}

function cambiarModo(modo) {
  if (modo !== "completa" && modo !== "ventana") return;
  if (s.est) s.est.inicio = modo;
  enviar("inicio", { modo });
  pintar();
}

document.addEventListener("click", (ev) => {
  const boton = ev.target.closest("button[id]");
  if (boton && !boton.disabled && Object.hasOwn(acciones, boton.id)) acciones[boton.id]();
});
for (const r of document.querySelectorAll('input[name="idioma"]')) r.addEventListener("change", () => r.checked && cambiarIdioma(r.value));
for (const r of document.querySelectorAll('input[name="modo"]')) r.addEventListener("change", () => r.checked && cambiarModo(r.value));
$("f-entrar").addEventListener("submit", entrar);
$("f-codigo").addEventListener("submit", confirmarCodigo);
$("barra").addEventListener("pointerdown", (ev) => {
  if (ev.button !== 0 || ev.target.closest("button")) return;
  enviar("arrastrar");
});

pintar();
nativo({ a: "listo" });
