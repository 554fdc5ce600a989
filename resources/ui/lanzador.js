// A plain working page: it shows what the launcher reports and offers every command.

const nativo = (comando) => window.webkit?.messageHandlers?.nativo?.postMessage(comando);
let idioma = null;
const enviar = (a, extra = {}) => nativo(idioma ? { a, idioma, ...extra } : { a, ...extra });

const $ = (id) => document.getElementById(id);
const gb = (n) => (n / 1e9).toFixed(2) + " GB";

function mostrarEstado(m) {
  idioma = m.idioma;
  document.documentElement.lang = m.idioma;
  const partes = [
    `pantalla ${m.pantalla ?? "-"}`,
    `juego ${m.juego ?? "-"}`,
    `versión ${m.version || "-"}`,
    `nueva ${m.nueva || "-"}`,
    `ruta ${m.ruta}`,
    `libre ${gb(m.libre)}`,
  ];
  if (m.total !== undefined) partes.push(`total ${gb(m.total)}`, `necesita ${gb(m.necesita)}`);
  if (m.parcial) partes.push("instalación parcial");
  partes.push(`inicio ${m.inicio}`);
  $("linea-estado").textContent = partes.join(" · ");
}

function mostrarProgreso(m) {
  const pausa = m.pausado ? " · en pausa" : "";
  $("linea-progreso").textContent =
    `${m.modo} ${gb(m.hecho)}/${gb(m.total)} · ${(m.vel / 1e6).toFixed(1)} MB/s · ${m.archivos}/${m.totalArchivos}${pausa}`;
}

function mostrarNovedades(m) {
  const lista = $("novedades");
  lista.replaceChildren(...(m[idioma === "en" ? "en" : "es"] ?? []).map((t) => {
    const li = document.createElement("li");
    li.textContent = t;
    return li;
  }));
}

window.instalador = {
  mensaje(m) {
    if (m.t === "estado") mostrarEstado(m);
    else if (m.t === "progreso") mostrarProgreso(m);
    else if (m.t === "novedades") mostrarNovedades(m);
    else if (m.t === "error") $("linea-aviso").textContent = `error ${m.clave} ${m.detalle}`;
    else if (m.t === "aviso") $("linea-aviso").textContent = `aviso ${m.clave}`;
    const registro = $("mensajes");
    registro.textContent = (JSON.stringify(m) + "\n" + registro.textContent).slice(0, 20000);
  },
};

window.quieto = () => document.body.classList.add("quieto");

for (const b of document.querySelectorAll("button[data-a]")) {
  b.addEventListener("click", () => {
    const extra = {};
    if (b.dataset.modo) extra.modo = b.dataset.modo;
    if (b.dataset.idioma) idioma = b.dataset.idioma;
    enviar(b.dataset.a, extra);
  });
}
$("barra").addEventListener("pointerdown", (e) => {
  if (e.target.closest("button")) return;
  enviar("arrastrar");
});

nativo({ a: "listo" });
