// The page script of scripts/capturas: puts the launcher page on one screen for a picture.
// scripts/capturas puts `const idioma = "es" | "en", pantalla = "<name>";` before this text and
// evaluates it with `brimharrow --captura … --guion`.
//
// From here on the page only hears what this script feeds it through window.instalador.mensaje;
// the launcher's own reports are dropped, except the answers to the page's account requests, which
// come from the real account API of brimharrow-servidor.

const $ = (id) => document.getElementById(id);
const dar = window.instalador.mensaje;
window.instalador.mensaje = (m) => {
  if (m && m.t === "api") dar(m);
};

const gb = 1e9;
const total = 8.62 * gb;
const margen = 0.3 * gb;

// An "estado" report as the launcher sends it, with figures of a full-size game.
const estado = (extra) =>
  dar({
    t: "estado",
    plataforma: "mac",
    idioma,
    ruta: "~/.local/share/Brimharrow",
    libre: 214.53 * gb,
    parcial: false,
    instalado: false,
    version: "",
    nueva: "1.0.0",
    inicio: "completa",
    limite: 0,
    total,
    necesita: total + margen,
    ...extra,
  });

const instalado = (juego, extra = {}) =>
  estado({ pantalla: "principal", instalado: true, version: "1.0.0", necesita: margen, juego, ...extra });

const notas = () =>
  dar({
    t: "novedades",
    version: "1.0.0",
    es: [
      "Nueva región: las Marismas de Brimharrow, con doce misiones.",
      "El mapa recuerda los caminos que ya has recorrido.",
      "Mejor rendimiento en equipos con poca memoria.",
      "Corregido: el inventario ya no se vacía al cambiar de idioma.",
    ],
    en: [
      "New region: the Brimharrow Fens, with twelve quests.",
      "The map remembers the roads you have already travelled.",
      "Better performance on machines with little memory.",
      "Fixed: the inventory no longer empties when the language changes.",
    ],
  });

const descarga = (pausado) =>
  dar({
    t: "progreso",
    orden: "instalar",
    modo: "desc",
    hecho: 3.41 * gb,
    total,
    vel: 23.4e6,
    resta: 223,
    archivos: 412,
    totalArchivos: 1204,
    pausado,
    porBajar: total - 3.41 * gb,
  });

// `accion` once `listo()` holds (checked every 100 ms, for up to 5 s).
const cuando = (listo, accion, veces = 50) => {
  if (listo()) accion();
  else if (veces > 0) setTimeout(() => cuando(listo, accion, veces - 1), 100);
  else console.error("capturas: the page never got ready for", pantalla);
};

// Typing into a field as a player does: focus, value, input event.
const escribir = (id, valor) => {
  $(id).focus();
  $(id).value = valor;
  $(id).dispatchEvent(new Event("input", { bubbles: true }));
};

const formulario = () => !$("f-entrar").hidden && !$("b-entrar").disabled;

// The page's own sign-in form, sent with its own button, against the account server.
const entrar = (correo, clave) =>
  cuando(formulario, () => {
    escribir("c-correo", correo);
    escribir("c-clave", clave);
    $("b-entrar").click();
  });

const pantallas = {
  instalar: () => estado({ pantalla: "instalar" }),
  progreso: () => {
    estado({ pantalla: "instalar" });
    descarga(false);
  },
  pausa: () => {
    estado({ pantalla: "instalar" });
    descarga(true);
  },
  // The count runs until quieto() stops it, a second after this script: the wait comes half a second
  // late, so the picture shows its full figure rather than whichever second the two timers race to.
  espera: () => {
    estado({ pantalla: "instalar" });
    descarga(false);
    setTimeout(() => dar({ t: "espera", segundos: 16, clave: "red", detalle: "Couldn't connect to server", orden: "instalar" }), 500);
  },
  // The same wait when the proxy on the way is what failed.
  "espera-proxy": () => {
    estado({ pantalla: "instalar" });
    descarga(false);
    setTimeout(
      () =>
        dar({
          t: "espera",
          segundos: 16,
          clave: "red",
          detalle: "el proxy 127.0.0.1:3128 rechazó la conexión",
          orden: "instalar",
          proxy: { direccion: "127.0.0.1:3128", motivo: "rechazo" },
        }),
      500,
    );
  },
  principal: () => instalado("listo"),
  // Settings → Network with an address whose credentials are kept (never shown back).
  red: () => {
    instalado("listo", { proxy: { modo: "direccion", url: "http://proxy.lan:3128", credenciales: true } });
    $("b-ajustes").click();
    setTimeout(() => document.getElementById("f-proxy").scrollIntoView({ block: "center" }), 1500);
  },
  // scripts/capturas gives this run no servers: no notes come, the session cannot be checked.
  sinred: () => instalado("sinred", { nueva: "" }),
  "error-red": () => {
    estado({ pantalla: "instalar" });
    descarga(false);
    dar({ t: "error", clave: "red", detalle: "Couldn't connect to server" });
  },
  "error-espacio": () => {
    estado({ pantalla: "instalar", libre: 3.1 * gb });
    dar({ t: "error", clave: "espacio", detalle: "" });
  },
  "error-disco": () => {
    estado({ pantalla: "instalar" });
    descarga(false);
    dar({
      t: "error",
      clave: "disco",
      detalle: "/home/ana/.local/share/Brimharrow/Juego/Brimharrow.app/Contents/Resources/Data/level3: Permission denied",
    });
  },
  "error-otro": () => {
    estado({ pantalla: "instalar" });
    dar({ t: "error", clave: "otro", detalle: "ruta no válida en el manifiesto" });
  },
  "error-enuso": () => {
    estado({ pantalla: "instalar" });
    dar({ t: "error", clave: "otro", detalle: "carpeta en uso por otro lanzador: /home/ana/.local/share/Brimharrow", enUso: true });
  },
  "error-abierto": () => {
    instalado("trabajando");
    dar({ t: "error", clave: "abierto", detalle: "" });
  },
  "error-programa": () => {
    instalado("listo");
    dar({ t: "error", clave: "programa", detalle: "" });
  },
  "error-firma": () => {
    instalado("listo", { nueva: "" });
    dar({ t: "error", clave: "firma", detalle: "firma de una clave desconocida" });
  },
  "error-caducada": () => {
    instalado("listo", { nueva: "" });
    dar({ t: "error", clave: "firma", detalle: "la firma del servidor de versiones caducó el 2027-01-01T00:00:00Z", caducada: true });
  },
  limite: () => {
    instalado("listo", { limite: 2.5e6 });
    $("b-ajustes").click();
  },
  // Play was pressed without a session: the page asks for one; the form is filled in, not sent.
  entrar: () => {
    instalado("listo");
    cuando(formulario, () => {
      dar({ t: "jugar", r: "sesion" });
      escribir("c-correo", "ana@brimharrow.test");
      escribir("c-clave", "clave-de-ana");
    });
  },
  codigo: () => {
    instalado("listo");
    entrar("leo@brimharrow.test", "clave-de-leo");
  },
  // Another folder chosen with the game installed: move it there or start anew.
  mover: () => {
    instalado("listo", { ocupa: total });
    dar({ t: "eleccion", ruta: "/media/ana/Juegos/Brimharrow", juego: false });
  },
  // A folder the game cannot move to: why, Move disabled.
  "no-mover": () => {
    instalado("listo", { ocupa: total });
    dar({ t: "eleccion", ruta: "/media/ana/Juegos/Brimharrow", juego: false, motivo: "espacio", necesita: total, libre: 2.4 * gb });
  },
  moviendo: () => {
    instalado("listo", { ocupa: total });
    dar({ t: "eleccion", ruta: "/media/ana/Juegos/Brimharrow", juego: false });
    $("b-mudar").click();
    dar({ t: "progreso", modo: "reusa", hecho: 3.1 * gb, total, vel: 180e6, resta: 31, archivos: 212, totalArchivos: 611, pausado: false, porBajar: -1 });
  },
  desinstalar: () => {
    instalado("listo", { ocupa: total });
    $("b-ajustes").click();
    $("b-desinstalar").click();
  },
  dentro: () => {
    instalado("listo");
    entrar("ana@brimharrow.test", "clave-de-ana");
  },
  // The launcher stays open while the game it started runs.
  jugando: () => {
    instalado("jugando", { quedarse: true });
    entrar("ana@brimharrow.test", "clave-de-ana");
  },
  // The game was started elsewhere: a state, not an error.
  enmarcha: () => {
    instalado("enmarcha");
    entrar("ana@brimharrow.test", "clave-de-ana");
  },
  // Play found a newer release: it is installed first.
  antes: () => {
    instalado("listo");
    dar({ t: "antesDeJugar", version: "1.1.0" });
    descarga(false);
  },
  // The window was closed during the download.
  cerrar: () => {
    estado({ pantalla: "instalar" });
    descarga(false);
    dar({ t: "cerrar" });
  },
  quedarse: () => {
    instalado("listo", { quedarse: true });
    $("b-ajustes").click();
  },
  "juego-fallo": () => {
    instalado("listo");
    entrar("ana@brimharrow.test", "clave-de-ana");
    dar({ t: "aviso", clave: "juegoFallo" });
  },
};

if (Object.hasOwn(pantallas, pantalla)) {
  pantallas[pantalla]();
  if (pantalla !== "sinred") notas();
} else {
  console.error("capturas: no screen named", pantalla);
}
