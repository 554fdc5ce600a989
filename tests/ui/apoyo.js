// What every page test shares: a loopback server for resources/ui, Debian's Chromium, and a page
// whose launcher bridge is a recorder the test drives by hand.

import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { after, before } from "node:test";

export const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../resources/ui");

// The header the launcher serves every page file with: the policy of index.html's meta tag, plus
// what a meta tag cannot say.
export const cspLanzador = politicaDe(readFileSync(path.join(ui, "index.html"), "utf8")) + "; frame-ancestors 'none'";

function politicaDe(html) {
  const meta = html.match(/<meta\b[^>]*\bhttp-equiv\s*=\s*["']?Content-Security-Policy\b[^>]*>/i)?.[0];
  const contenido = meta?.match(/\bcontent\s*=\s*(["'])(.*?)\1/is)?.[2];
  if (!contenido) throw new Error("index.html has no Content-Security-Policy meta tag with a content");
  const entidades = { "&amp;": "&", "&quot;": '"', "&#39;": "'", "&apos;": "'", "&lt;": "<", "&gt;": ">" };
  return contenido.replace(/&(amp|quot|#39|apos|lt|gt);/g, (e) => entidades[e]).trim();
}

const tipos = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".png": "image/png",
};

// Serves resources/ui on 127.0.0.1 as the launcher does (same types, same CSP header).
export async function servidor() {
  const s = createServer(async (req, res) => {
    const ruta = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const archivo = path.join(ui, ruta === "/" ? "index.html" : ruta);
    if (!archivo.startsWith(ui + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const datos = await readFile(archivo);
      res.writeHead(200, {
        "Content-Type": tipos[path.extname(archivo)] ?? "application/octet-stream",
        "Content-Security-Policy": cspLanzador,
        "Cache-Control": "no-store",
      });
      res.end(datos);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((listo) => s.listen(0, "127.0.0.1", listo));
  return { url: `http://127.0.0.1:${s.address().port}/index.html`, cerrar: () => new Promise((r) => s.close(r)) };
}

const argumentos = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Debian's Chromium, headless; playwright gives it a fresh profile folder of its own.
export async function navegador() {
  const b = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: argumentos });
  return {
    // Each page gets a fresh context, so tests share nothing.
    async abrir(url, opciones = {}) {
      const contexto = await b.newContext({
        viewport: { width: 960, height: 600 },
        locale: opciones.locale ?? "es-ES",
        reducedMotion: opciones.reducedMotion ?? "no-preference",
      });
      return abrirPagina(contexto, url, opciones.archivos ?? {});
    },
    cerrar: () => b.close(),
  };
}

// `archivos` replaces page files by name ({"config.js": "…"}), as a release would ship them.
async function abrirPagina(contexto, url, archivos) {
  const page = await contexto.newPage();
  const fallos = [];
  page.on("pageerror", (e) => fallos.push(`pageerror: ${e.message}`));
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") fallos.push(`console ${m.type()}: ${m.text()}`);
  });
  // Only the page's own server may be reached.
  await contexto.route("**/*", (ruta) => {
    const destino = new URL(ruta.request().url());
    const nombre = destino.pathname.slice(1);
    if (destino.hostname === "127.0.0.1" && Object.hasOwn(archivos, nombre)) {
      return ruta.fulfill({ contentType: "text/javascript", headers: { "Content-Security-Policy": cspLanzador }, body: archivos[nombre] });
    }
    if (destino.hostname === "127.0.0.1") return ruta.continue();
    fallos.push(`red: ${ruta.request().url()}`);
    return ruta.abort();
  });
  await page.addInitScript(() => {
    window.__ordenes = [];
    window.webkit = {
      messageHandlers: {
        nativo: {
          postMessage(o) {
            window.__ordenes.push(JSON.parse(JSON.stringify(o)));
          },
        },
      },
    };
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__ordenes.some((o) => o.a === "listo"));
  return new Pagina(page, contexto, fallos);
}

// The page's server and a browser for one test file: started before its tests, closed after them.
// Their fields are filled once the file's `before` hook has run.
export function banco() {
  const b = { srv: null, nav: null };
  before(async () => {
    b.srv = await servidor();
    b.nav = await navegador();
  });
  after(async () => {
    await b.nav?.cerrar();
    await b.srv?.cerrar();
  });
  return b;
}

export class Pagina {
  constructor(page, contexto, fallos) {
    this.page = page;
    this.contexto = contexto;
    this.fallos = fallos;
  }

  cerrar() {
    return this.contexto.close();
  }

  // Delivers one launcher message the way the launcher does.
  async mensaje(m) {
    await this.page.evaluate((m) => window.instalador.mensaje(m), m);
  }

  async mensajes(...lista) {
    for (const m of lista) await this.mensaje(m);
  }

  async ordenes() {
    return this.page.evaluate(() => window.__ordenes);
  }

  async vaciarOrdenes() {
    await this.page.evaluate(() => {
      window.__ordenes.length = 0;
    });
  }

  // The commands recorded since the last `vaciarOrdenes`, without the account requests.
  async ordenesSinApi() {
    return (await this.ordenes()).filter((o) => o.a !== "api");
  }

  // The last "api" command for `ruta` (waits for it).
  async peticion(ruta) {
    await this.page.waitForFunction((r) => window.__ordenes.some((o) => o.a === "api" && o.ruta === r), ruta);
    const todas = (await this.ordenes()).filter((o) => o.a === "api" && o.ruta === ruta);
    return todas.at(-1);
  }

  // Answers the last request to `ruta` as the launcher's relay would.
  async responder(ruta, estado, d) {
    const p = await this.peticion(ruta);
    await this.mensaje({ ...grabados.apiSesion, id: p.id, estado, d });
    return p;
  }

  // The page's timers and clock from now on move only when the test moves them (page.clock.runFor).
  async pararReloj() {
    await this.page.clock.install();
    await this.page.clock.pauseAt(Date.now() + 1000);
  }

  // The element's text as written (before any CSS capitals).
  texto(selector) {
    return this.page.locator(selector).textContent();
  }

  visible(selector) {
    return this.page.locator(selector).isVisible();
  }

  // The text a person sees on the whole window (dialog included when open), in small letters.
  async todoElTexto() {
    return (await this.page.evaluate(() => document.body.innerText)).toLowerCase();
  }
}

// The messages the launcher sent in its main situations, as a test of its controller recorded them.
// Tests spread one and override only the values they check, so a field the launcher renames shows
// up here as a failure.
export const grabados = JSON.parse(readFileSync(new URL("./mensajes.json", import.meta.url), "utf8"));

// The "estado" reports, in the language the tests read.
export const estados = {
  instalar: { ...grabados.estadoInstalar, idioma: "es" },
  principal: { ...grabados.estadoPrincipal, idioma: "es" },
  sinRed: { ...grabados.estadoSinRed, idioma: "es" },
};

export const progreso = grabados.progreso;
export const novedades = grabados.novedades;

// A page at the main screen with the session already answered as `sesion`.
export async function paginaEn(nav, url, estado, sesion = { conectado: false }, opciones = {}) {
  const p = await nav.abrir(url, opciones);
  await p.mensaje(estado);
  await p.responder("/api/sesion", 200, sesion);
  return p;
}
