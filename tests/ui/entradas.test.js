// Bad input: malformed messages, odd figures, outside text with markup and account answers of
// unexpected shapes. The page must keep working and never show a blank, "NaN" or "undefined".

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, novedades, paginaEn, progreso } from "./apoyo.js";

const b = banco();

// What must hold on the page whatever it was fed.
async function revisar(p, etiqueta) {
  assert.deepEqual(p.fallos, [], etiqueta);
  const texto = await p.todoElTexto();
  assert.doesNotMatch(texto, /\bnan\b|undefined|\bnull\b|\[object|infinity/, `${etiqueta}: ${texto}`);
  const vacios = await p.page.evaluate(() =>
    [...document.querySelectorAll(".vista:not([hidden]) dd, .vista:not([hidden]) h1, #b-jugar-texto, #g-fase, #e-texto, #notas-titulo, #c-nombre")]
      .filter((e) => e.checkVisibility() && e.textContent.trim() === "")
      .map((e) => e.id || e.tagName),
  );
  assert.deepEqual(vacios, [], etiqueta);
  const vistas = await p.page.locator(".vista:not([hidden])").count();
  assert.equal(vistas, 1, etiqueta);
  const desbordes = await p.page.evaluate(() =>
    ["escenario", "lateral", "barra"].filter((id) => {
      const e = document.getElementById(id);
      return e.scrollWidth > e.clientWidth + 1;
    }),
  );
  assert.deepEqual(desbordes, [], etiqueta);
}

const largo = "Ω".repeat(20000);
const malos = [
  null,
  undefined,
  42,
  "estado",
  [],
  {},
  { t: "nada" },
  { t: 5 },
  { t: "toString" },
  { t: "constructor" },
  { t: "__proto__" },
  { t: "estado" },
  { t: "estado", pantalla: "rara", juego: "raro", idioma: "fr", libre: -5, total: -1, necesita: "x", ruta: 42, version: null, nueva: {}, inicio: "x", sobra: 1 },
  { t: "estado", libre: 1e300, total: Number.MAX_SAFE_INTEGER, necesita: 9.2e18, ruta: "/" + "muy-larga/".repeat(200) },
  { t: "estado", libre: 0, total: 0, necesita: 0 },
  { t: "estado", libre: NaN, parcial: "sí", instalado: "no" },
  { t: "progreso" },
  { ...progreso, total: 0, hecho: 0 },
  { ...progreso, total: -10, hecho: -3, vel: -1, resta: -1, archivos: -1, totalArchivos: -1, porBajar: -1 },
  { ...progreso, hecho: 9e15, total: 5, archivos: 900, totalArchivos: 2 },
  { ...progreso, hecho: "mucho", total: null, vel: "rápido", resta: "pronto", pausado: "sí", modo: 7 },
  { ...progreso, vel: 1e300, resta: 1e15, porBajar: 1e300 },
  { t: "novedades" },
  { t: "novedades", version: 12, es: "no es lista", en: { a: 1 } },
  { t: "novedades", version: "9.9", es: [null, 3, {}, "", largo], en: [] },
  { t: "novedades", version: "", es: [], en: [] },
  { t: "error" },
  { t: "error", clave: { x: 1 }, detalle: 404 },
  { t: "error", clave: "zzz", detalle: largo },
  { t: "espera" },
  { t: "espera", segundos: "x", clave: 5, detalle: { a: 1 } },
  { t: "espera", segundos: 1e300, detalle: largo },
  { t: "espera", segundos: NaN, detalle: null },
  { t: "estado", limite: -5 },
  { t: "estado", limite: "5000000" },
  { t: "estado", limite: 1e300 },
  { t: "aviso" },
  { t: "aviso", clave: 3 },
  { t: "api" },
  { t: "api", id: 99999, estado: 200, d: { ok: true } },
  { t: "api", id: "1", estado: "200", d: "x" },
  { t: "google" },
  { t: "google", ok: true },
  { t: "google", ok: "sí", codigo: 1 },
  { t: "jugar" },
  { t: "jugar", r: { x: 1 }, d: null },
  { t: "jugar", r: "sesion", d: "no objeto" },
  // Names that every object has but no table of the page.
  { t: "estado", juego: "toString", pantalla: "__proto__", idioma: "constructor", inicio: "valueOf" },
  { ...progreso, modo: "constructor" },
  { t: "google", ok: false, motivo: "toString" },
  { t: "jugar", r: "hasOwnProperty", d: {} },
  { t: "error", clave: "constructor", detalle: "" },
];

describe("malformed messages", () => {
  for (const [nombre, estado, previos] of [
    ["install screen", estados.instalar, []],
    ["main screen", estados.principal, [novedades]],
    ["progress", estados.instalar, [progreso]],
  ]) {
    test(`on the ${nombre}, each bad message leaves a working page`, async () => {
      const p = await paginaEn(b.nav, b.srv.url, estado);
      try {
        await p.mensajes(...previos);
        for (const m of malos) {
          await p.mensaje(m);
          await revisar(p, JSON.stringify(m)?.slice(0, 200) ?? String(m));
        }
        // And it still does its job afterwards.
        await p.mensaje(estados.principal);
        assert.ok(await p.visible("#v-principal"));
        assert.equal(await p.texto("#b-jugar-texto"), "Jugar");
        await p.vaciarOrdenes();
        await p.page.click("#b-jugar");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: "jugar", idioma: "es" }]);
        await revisar(p, "after");
      } finally {
        await p.cerrar();
      }
    });
  }

  test("a report before anything else, missing every figure, still shows a screen", async () => {
    const p = await b.nav.abrir(b.srv.url);
    try {
      await p.mensaje({ t: "estado", pantalla: "instalar" });
      await revisar(p, "bare");
      assert.ok(await p.visible("#v-instalar"));
      await p.mensaje({ t: "estado", pantalla: "principal" });
      await revisar(p, "bare main");
    } finally {
      await p.cerrar();
    }
  });
});

describe("outside text is text, never markup", () => {
  const marcado = '<img src="x" id="malo"><b>negrita</b>';
  test("release notes, account name and error detail", async () => {
    const p = await paginaEn(b.nav, b.srv.url, estados.principal, { conectado: true, cuenta: marcado, correo: marcado, falta_2fa: false });
    try {
      await p.mensaje({ ...novedades, es: [marcado] });
      assert.equal(await p.texto("#notas-lista li"), marcado);
      assert.equal(await p.texto("#c-nombre"), marcado);
      await p.mensaje({ ...grabados.errorRed, clave: "otro", detalle: marcado });
      assert.equal(await p.texto("#e-detalle"), marcado);
      assert.equal(await p.page.locator("#malo, b").count(), 0);
      await revisar(p, "markup");
    } finally {
      await p.cerrar();
    }
  });

  test("a very long account name and notes stay inside the window", async () => {
    const p = await paginaEn(b.nav, b.srv.url, estados.principal, { conectado: true, cuenta: "x".repeat(600), correo: "y".repeat(300) + "@z", falta_2fa: false });
    try {
      await p.mensaje({ ...novedades, es: [largo, "b".repeat(5000)] });
      await revisar(p, "long");
      const caja = await p.page.locator("#b-salir").boundingBox();
      assert.ok(caja && caja.x + caja.width <= 960, JSON.stringify(caja));
    } finally {
      await p.cerrar();
    }
  });
});

describe("account answers of unexpected shapes", () => {
  const respuestas = [
    [0, null],
    [400, null],
    [401, { ok: false }],
    [403, { ok: false, error: "csrf" }],
    [429, {}],
    [500, { error: "x" }],
    [302, null],
    [200, null],
    [200, []],
    [200, "conectado"],
    [200, { conectado: "sí" }],
    [200, { conectado: true }],
    [200, { conectado: true, cuenta: { nombre: 1 }, correo: 5 }],
    [204, { conectado: true, cuenta: "jugador-1" }],
    ["200", { conectado: true }],
  ];
  for (const [estado, d] of respuestas) {
    test(`session answer ${estado} ${JSON.stringify(d)}`, async () => {
      const p = await b.nav.abrir(b.srv.url);
      try {
        await p.mensaje(estados.principal);
        await p.responder("/api/sesion", estado, d);
        await revisar(p, `${estado}`);
        const fases = await p.page.locator("#cuenta > div:not([hidden]), #cuenta > form:not([hidden])").count();
        assert.equal(fases, 1);
        if (estado === "200") assert.ok(await p.visible("#c-sinservidor"), "a status that is not a number counts as no answer");
      } finally {
        await p.cerrar();
      }
    });
  }

  test("a sign-in answered with odd shapes keeps the form usable", async () => {
    const p = await paginaEn(b.nav, b.srv.url, estados.principal);
    try {
      for (const [estado, d] of respuestas) {
        await p.page.fill("#c-correo", "prueba@brimharrow.test");
        await p.page.fill("#c-clave", "clave");
        await p.page.click("#b-entrar");
        await p.responder("/api/entrar", estado, d);
        await revisar(p, `${estado} ${JSON.stringify(d)}`);
        assert.ok(await p.visible("#f-entrar"), `${estado}`);
        assert.ok(await p.page.isEnabled("#b-entrar"), `${estado}`);
        assert.ok(await p.visible("#c-mensaje"), `${estado}`);
      }
    } finally {
      await p.cerrar();
    }
  });

  test("an answer that never comes frees the form after a while", async () => {
    const p = await paginaEn(b.nav, b.srv.url, estados.principal);
    try {
      await p.page.clock.install();
      await p.page.fill("#c-correo", "prueba@brimharrow.test");
      await p.page.fill("#c-clave", "clave");
      await p.page.click("#b-entrar");
      assert.ok(await p.page.isDisabled("#b-entrar"));
      await p.page.clock.runFor(31000);
      assert.ok(await p.page.isEnabled("#b-entrar"));
      assert.match(await p.texto("#c-mensaje"), /servidor de cuentas/);
      // A late answer to the forgotten request changes nothing.
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "tarde", falta_2fa: false });
      assert.ok(await p.visible("#f-entrar"));
    } finally {
      await p.cerrar();
    }
  });
});
