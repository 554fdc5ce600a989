// Accessibility: an axe-core scan (WCAG 2.1 A and AA) of every screen in both languages, the
// visible focus ring, labelled controls and calm motion.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import axe from "axe-core";
import { banco, estados, grabados, novedades, progreso } from "./apoyo.js";

const b = banco();

const dentro = { conectado: true, cuenta: "jugador-1", correo: "prueba@brimharrow.test", falta_2fa: false };

// Each screen: the report, the session answer, then messages or steps that bring it about, and
// optionally what it must show (a scan of a screen that is not there proves nothing).
const pantallas = {
  "install": { estado: estados.instalar },
  "install, not enough space, partial": { estado: { ...estados.instalar, libre: 1_000_000_000, necesita: 5_300_000_000, parcial: true } },
  "main, checking": { estado: { ...estados.principal, juego: "consultando" }, sesion: dentro },
  "main, updating": { estado: { ...estados.principal, juego: "trabajando" }, sesion: dentro },
  "main, ready, with notes": { estado: estados.principal, sesion: dentro, mensajes: [novedades] },
  "main, offline": { estado: estados.sinRed, sesion: dentro },
  "main, play refused": { estado: estados.principal, sesion: dentro, mensajes: [{ ...grabados.jugarSesion, r: "nohay" }] },
  "main, repair notice": { estado: estados.principal, sesion: dentro, mensajes: [grabados.avisoReparado] },
  "progress": { estado: estados.instalar, mensajes: [novedades, progreso] },
  "progress, paused": { estado: estados.instalar, mensajes: [{ ...progreso, pausado: true }] },
  "progress, unknown total": { estado: estados.instalar, mensajes: [{ ...progreso, total: 0, resta: -1, porBajar: -1 }] },
  "progress with a rate limit": { estado: { ...estados.instalar, limite: 5_000_000 }, mensajes: [progreso], muestra: "#g-limite" },
  "progress from mirrors, with a rate limit": {
    estado: { ...estados.instalar, limite: 5_000_000 },
    mensajes: [{ ...progreso, procedencia: { propios: 0, espejos: 3 } }],
    muestra: "#g-desde",
  },
  "waiting for the server": { estado: estados.instalar, mensajes: [novedades, progreso, { ...grabados.espera, segundos: 16 }], muestra: "#w-conservado" },
  "waiting, trying again": {
    estado: { ...estados.principal, juego: "trabajando" },
    sesion: dentro,
    mensajes: [{ ...grabados.espera, segundos: 0, detalle: "" }],
    muestra: '#b-reintentar-ya[aria-disabled="true"]',
  },
  "error with detail": { estado: estados.instalar, mensajes: [{ ...grabados.errorRed, clave: "disco", detalle: "EACCES: permission denied" }] },
  "error with a long detail": { estado: estados.instalar, mensajes: [{ ...grabados.errorRed, clave: "otro", detalle: "traza ".repeat(400) }] },
  "notes longer than their panel": { estado: estados.principal, sesion: dentro, mensajes: [{ ...novedades, es: Array(40).fill("Una nota más"), en: Array(40).fill("One more note") }] },
  "space error": { estado: estados.instalar, mensajes: [grabados.errorEspacio] },
  "server error, details open": {
    estado: estados.instalar,
    mensajes: [{ ...grabados.errorRed, detalle: "Send failure: Broken pipe" }],
    pasos: (p) => p.page.click("#e-ver-detalle"),
    muestra: "#e-detalle",
  },
  "update downloading, on the release's measure": {
    estado: { ...estados.principal, juego: "trabajando" },
    sesion: dentro,
    mensajes: [{ ...progreso, total: 12_000_000, porBajar: 2_100_000, hecho: 10_950_000 }],
    muestra: "#g-datos",
  },
  "notes with links": {
    estado: estados.principal,
    sesion: dentro,
    mensajes: [{ ...novedades, es: ["Guía: https://brimharrow.example.org/guia"], en: ["Guide: https://brimharrow.example.org/guia"] }],
    muestra: "#notas-lista a",
  },
  "sign-in, password shown": { estado: estados.principal, pasos: (p) => p.page.click("#b-ver-clave"), muestra: "#c-olvido" },
  "settings, folder asked for": {
    estado: estados.principal,
    sesion: dentro,
    pasos: async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.click("#b-abrir");
    },
    muestra: "#a-abrir-nota",
  },
  "account checking": { estado: estados.principal, sesion: null },
  "account server unreachable": { estado: estados.principal, sesion: 0 },
  "sign-in refused": {
    estado: estados.principal,
    pasos: async (p) => {
      await p.page.fill("#c-correo", "prueba@brimharrow.test");
      await p.page.fill("#c-clave", "mala");
      await p.page.click("#b-entrar");
      await p.responder("/api/entrar", 401, { ok: false, error: "credenciales" });
    },
  },
  "second factor": { estado: estados.principal, sesion: { ...dentro, falta_2fa: true } },
  "google waiting": { estado: estados.principal, pasos: (p) => p.page.click("#b-google") },
  "google, no browser": {
    estado: estados.principal,
    pasos: async (p) => {
      await p.page.click("#b-google");
      await p.mensajes({ t: "navegador", url: "https://accounts.google.com/o/oauth2/v2/auth?client_id=x" });
    },
    muestra: "#c-google-url",
  },
  "settings": { estado: estados.principal, sesion: dentro, pasos: (p) => p.page.click("#b-ajustes") },
  "settings, nothing installed": { estado: estados.instalar, pasos: (p) => p.page.click("#b-ajustes") },
  "settings with a rate limit": { estado: { ...estados.principal, limite: 2_500_000 }, sesion: dentro, pasos: (p) => p.page.click("#b-ajustes"), muestra: "#a-limite:enabled" },
  "settings with a cache or mirror": {
    estado: { ...estados.principal, espejo: "http://cache.lan:8080" },
    sesion: dentro,
    pasos: (p) => p.page.click("#b-ajustes"),
    muestra: "#b-quitar-espejo:enabled",
  },
  "settings, cache or mirror refused": {
    estado: estados.principal,
    pasos: async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.fill("#a-espejo", "cache.lan");
      await p.page.click("#b-espejo");
    },
    muestra: "#a-espejo-error",
  },
  "settings, cache or mirror changed during a download": {
    estado: estados.instalar,
    mensajes: [progreso],
    pasos: async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.fill("#a-espejo", "http://cache.lan:8080");
      await p.page.click("#b-espejo");
    },
    muestra: "#a-espejo-nota",
  },
  "settings, uninstall asked": {
    estado: { ...estados.principal, ocupa: 1_250_000_000 },
    pasos: async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.click("#b-desinstalar");
    },
    muestra: "#a-confirmar",
  },
  "another folder chosen": { estado: estados.principal, mensajes: [{ t: "eleccion", ruta: "~/Juegos/Brimharrow", juego: false }], muestra: "#eleccion" },
  "a folder the game cannot move to": { estado: estados.principal, mensajes: [{ t: "eleccion", ruta: "~/Juegos/Brimharrow", juego: false, motivo: "espacio", necesita: 9e9, libre: 2e9 }], muestra: "#eleccion" },
  "uninstalled": { estado: estados.instalar, mensajes: [{ t: "aviso", clave: "desinstalado", bytes: 1_250_000_000 }], muestra: "#aviso" },
  "main, playing": { estado: grabados.estadoJugando, sesion: dentro, muestra: "#p-estado" },
  "main, game running from elsewhere": { estado: grabados.estadoEnMarcha, sesion: dentro },
  "main, opening after the update": { estado: grabados.estadoAbriendo, sesion: dentro },
  "main, game closed at once": { estado: estados.principal, sesion: dentro, mensajes: [grabados.avisoJuegoBreve], muestra: "#aviso" },
  "main, game crashed": { estado: estados.principal, sesion: dentro, mensajes: [{ ...grabados.avisoJuegoBreve, clave: "juegoFallo" }], muestra: "#aviso" },
  "update before Play": {
    estado: estados.principal,
    sesion: dentro,
    mensajes: [grabados.antesDeJugar, { ...progreso, orden: "actualizar" }],
    muestra: "#g-luego",
  },
  "closing during a download": { estado: estados.instalar, mensajes: [progreso, grabados.cerrar], muestra: "#d-cerrar" },
  "settings, staying open while playing": {
    estado: { ...estados.principal, quedarse: true },
    sesion: dentro,
    pasos: (p) => p.page.click("#b-ajustes"),
    muestra: "#a-quedarse:checked",
  },
  "settings, rate limit refused": {
    estado: estados.principal,
    pasos: async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.check("#a-limitar");
      await p.page.fill("#a-limite", "0");
      await p.page.click("#b-limite");
    },
    muestra: "#a-limite-error",
  },
};

async function montar(nombre, idioma, opciones) {
  const c = pantallas[nombre];
  const p = await b.nav.abrir(b.srv.url, opciones);
  await p.mensaje({ ...c.estado, idioma });
  if (c.sesion === 0) await p.responder("/api/sesion", 0, null);
  else if (c.sesion !== null) await p.responder("/api/sesion", 200, c.sesion ?? { conectado: false });
  await p.mensajes(...(c.mensajes ?? []));
  if (c.pasos) await c.pasos(p);
  if (c.muestra) assert.ok(await p.visible(c.muestra), `${nombre} shows ${c.muestra}`);
  return p;
}

describe("axe-core finds no WCAG 2.1 AA violation", () => {
  for (const idioma of ["es", "en"]) {
    for (const nombre of ["loading", ...Object.keys(pantallas)]) {
      test(`${nombre} (${idioma})`, async () => {
        const p = nombre === "loading" ? await b.nav.abrir(b.srv.url, { locale: idioma }) : await montar(nombre, idioma);
        try {
          await p.page.evaluate(() => window.quieto());
          await p.page.evaluate(axe.source);
          const r = await p.page.evaluate(() =>
            window.axe.run(document, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } }),
          );
          const violaciones = r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
          assert.deepEqual(violaciones, []);
          assert.ok(r.passes.length > 0);
          assert.equal(await p.page.getAttribute("html", "lang"), idioma);
          assert.deepEqual(p.fallos, []);
        } finally {
          await p.cerrar();
        }
      });
    }
  }
});

// axe cannot judge text drawn over the background picture; under the picture's brightest colour
// (the moon, #3b2e1d in fondo.svg) every text of the scene must still have AA contrast.
describe("text over the background picture keeps its contrast", () => {
  for (const idioma of ["es", "en"]) {
    for (const nombre of ["install, not enough space, partial", "main, offline", "main, play refused", "progress, paused", "progress from mirrors, with a rate limit", "waiting for the server", "error with detail"]) {
      test(`${nombre} (${idioma})`, async () => {
        const p = await montar(nombre, idioma);
        try {
          await p.page.evaluate(() => window.quieto());
          const fondo = await p.page.evaluate(() => {
            const e = document.getElementById("escenario");
            const antes = getComputedStyle(e).backgroundImage;
            e.style.background = "#3b2e1d";
            return antes;
          });
          assert.match(fondo, /fondo\.svg/);
          await p.page.evaluate(axe.source);
          const r = await p.page.evaluate(() =>
            window.axe.run("#escenario", { runOnly: { type: "rule", values: ["color-contrast"] } }),
          );
          assert.deepEqual(r.violations.flatMap((v) => v.nodes.map((n) => n.target.join(" "))), []);
          assert.ok(r.passes.length > 0);
        } finally {
          await p.cerrar();
        }
      });
    }
  }
});

describe("controls", () => {
  test("every control has a name a screen reader can say", async () => {
    const p = await montar("settings", "en");
    try {
      const sinNombre = await p.page.evaluate(() =>
        [...document.querySelectorAll("button, input")]
          .filter((e) => {
            const etiqueta = e.labels?.[0]?.textContent.trim() || e.getAttribute("aria-label") || e.textContent.trim();
            return !etiqueta;
          })
          .map((e) => e.id || e.name),
      );
      assert.deepEqual(sinNombre, []);
      const iconos = {};
      for (const id of ["b-ajustes", "b-minimizar", "b-cerrar", "b-cerrar-ajustes"]) iconos[id] = await p.page.getAttribute("#" + id, "aria-label");
      assert.deepEqual(iconos, { "b-ajustes": "Settings", "b-minimizar": "Minimise", "b-cerrar": "Close", "b-cerrar-ajustes": "Close settings" });
    } finally {
      await p.cerrar();
    }
  });

  test("the keyboard focus shows a clear ring on each kind of control", async () => {
    const p = await montar("install", "es");
    try {
      for (const selector of ["#b-instalar", "#b-carpeta", "#c-correo", "#b-google", "#b-cerrar"]) {
        await p.page.focus(selector);
        await p.page.keyboard.press("Shift"); // keyboard modality
        const anillo = await p.page.$eval(selector, (e) => {
          const s = getComputedStyle(e);
          return { estilo: s.outlineStyle, ancho: parseFloat(s.outlineWidth), color: s.outlineColor };
        });
        assert.equal(anillo.estilo, "solid", selector);
        assert.ok(anillo.ancho >= 2, selector);
        assert.equal(anillo.color, "rgb(143, 208, 255)", selector);
      }
    } finally {
      await p.cerrar();
    }
  });
});

describe("motion", () => {
  test("with prefers-reduced-motion nothing animates", async () => {
    const p = await montar("progress, unknown total", "es", { reducedMotion: "reduce" });
    try {
      await p.mensaje({ ...estados.principal, juego: "consultando", pantalla: "principal" });
      assert.equal(await p.page.evaluate(() => document.getAnimations().length), 0);
      const moviles = await p.page.evaluate(() =>
        [...document.querySelectorAll("*")].filter((e) => {
          const s = getComputedStyle(e);
          return s.animationName !== "none" || parseFloat(s.transitionDuration) > 0;
        }).length,
      );
      assert.equal(moviles, 0);
    } finally {
      await p.cerrar();
    }
  });

  test("without that preference the waiting spinner does move", async () => {
    const p = await montar("main, checking", "es");
    try {
      assert.ok((await p.page.evaluate(() => document.getAnimations().length)) > 0);
    } finally {
      await p.cerrar();
    }
  });
});
