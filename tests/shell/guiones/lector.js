// The page script of the screen-reader tests (lector_test.cpp): walks the launcher page through its
// screens, one step each time the test presses F9, feeding it the launcher's messages through
// window.instalador.mensaje (the launcher's own reports are dropped, but the answers to the page's
// account requests). The test puts `const idioma = "es" | "en";` before this text.

const $ = (id) => document.getElementById(id);
const dar = window.instalador.mensaje;
window.instalador.mensaje = (m) => {
  if (m && m.t === "api") dar(m);
};

const gb = 1e9;
const total = 8.62 * gb;
const margen = 0.3 * gb;
const estado = (extra) =>
  dar({ t: "estado", plataforma: "mac", idioma, ruta: "/home/ana/Juegos/Brimharrow", libre: 214.53 * gb, parcial: false, instalado: false, version: "", nueva: "1.0.0", inicio: "completa", limite: 0, total, necesita: total + margen, ...extra });
const progreso = (hecho) =>
  dar({ t: "progreso", orden: "instalar", modo: "desc", hecho, total, vel: 23.4e6, resta: 223, archivos: 412, totalArchivos: 1204, pausado: false, porBajar: total });

// Each step is one screen; its name is what the test checks it by.
const pasos = [
  ["instalar", () => estado({ pantalla: "instalar" })],
  ["sinEspacio", () => estado({ pantalla: "instalar", libre: 3.1 * gb })],
  // Progress a few times within one tenth: said once.
  ["progreso", () => [3.5, 3.55, 3.6, 3.62].forEach((h, i) => setTimeout(() => progreso(h * gb), i * 300))],
  // The wait counts down by itself every second: said once, when it starts.
  ["espera", () => dar({ t: "espera", segundos: 30, clave: "red", detalle: "Couldn't connect to server", orden: "instalar" })],
  ["error", () => dar({ t: "error", clave: "red", detalle: "Couldn't connect to server" })],
  // The install again, to its end: the main screen with the game in place.
  ["fin", () => {
    estado({ pantalla: "instalar" });
    progreso(8 * gb);
    setTimeout(() => estado({ pantalla: "principal", instalado: true, version: "1.0.0", necesita: margen, juego: "listo" }), 500);
  }],
  ["jugando", () => estado({ pantalla: "principal", instalado: true, version: "1.0.0", necesita: margen, juego: "jugando", quedarse: true })],
];

let paso = 0;
const siguiente = () => {
  if (paso >= pasos.length) return;
  const [nombre, hacer] = pasos[paso++];
  hacer();
  console.log("paso", nombre);
};
document.addEventListener("keydown", (ev) => {
  if (ev.key !== "F9") return;
  ev.preventDefault();
  siguiente();
});
siguiente();
