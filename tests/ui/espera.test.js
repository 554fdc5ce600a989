// An order waiting for the server: the launcher's "espera", the page's countdown to its own retry,
// Retry now and Cancel, and what ends the wait.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

// The page's clock is stopped first, so the countdown runs on time the test moves.
async function conPagina(estado, fn) {
  const p = await paginaEn(b.nav, b.srv.url, estado);
  try {
    await p.pararReloj();
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

// Progress with figures of the test's own: 12 MB of 40 MB in place.
const avance = { ...progreso, modo: "desc", hecho: 12_000_000, total: 40_000_000, porBajar: 40_000_000, vel: 2_000_000, resta: 14, pausado: false };
// The wait of an install, unless the test names another order.
const espera = (segundos, extra = {}) => ({ ...grabados.espera, orden: "instalar", segundos, ...extra });

const cuenta = (p) => p.texto("#w-cuenta");
const desactivados = async (p) => [
  await p.page.getAttribute("#b-reintentar-ya", "aria-disabled"),
  await p.page.getAttribute("#b-cancelar-espera", "aria-disabled"),
];

describe("waiting for the server", () => {
  test("keeps what was fetched, counts down every second and says it tries again at 0", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(avance);
      await p.mensaje(espera(4, { detalle: "Couldn't connect to server" }));
      assert.ok(await p.visible("#v-espera"));
      assert.equal(await p.visible("#v-progreso"), false);
      assert.equal(await p.texto("#espera-titulo"), "Instalando Brimharrow");
      assert.equal(plano(await p.texto("#w-conservado")), "Se conservan 12 MB de 40 MB: la descarga seguirá desde ahí.");
      assert.equal(await p.page.getAttribute("#w-barra", "aria-valuenow"), "30");
      // The transfer's own words wait behind "Details" until the player opens it.
      assert.equal(await p.texto("#w-detalle"), "Couldn't connect to server");
      assert.equal(await p.visible("#w-detalle"), false);
      assert.equal(await p.texto("#w-ver-detalle"), "Detalles");
      await p.page.click("#w-ver-detalle");
      assert.ok(await p.visible("#w-detalle"));
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 4 s.");
      assert.deepEqual(await desactivados(p), ["false", "false"]);
      for (const s of [3, 2, 1]) {
        await p.page.clock.runFor(1000);
        assert.equal(await cuenta(p), `El lanzador lo volverá a intentar por sí solo dentro de ${s} s.`);
      }
      await p.page.clock.runFor(1000);
      assert.equal(await cuenta(p), "Volviendo a intentarlo…");
      assert.deepEqual(await desactivados(p), ["true", "true"]);
      // Nothing is sent: the launcher tries again by itself.
      await p.vaciarOrdenes();
      await p.page.clock.runFor(5000);
      assert.equal(await cuenta(p), "Volviendo a intentarlo…");
      assert.deepEqual(await p.ordenesSinApi(), []);
    }));

  test("the launcher's next progress leaves the wait for the progress screen, from the kept figures on", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(avance);
      await p.mensaje(espera(2));
      await p.page.clock.runFor(2000);
      assert.ok(await p.visible("#v-espera"));
      assert.equal(await cuenta(p), "Volviendo a intentarlo…");
      await p.mensaje({ ...avance, hecho: 14_000_000 });
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.visible("#v-espera"), false);
      assert.equal(plano(await p.texto("#g-datos")), "14 MB de 40 MB");
      assert.equal(await p.texto("#b-pausa"), "Pausa");
    }));

  test("a failure after a wait shows the error, and its count stops", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(avance);
      await p.mensaje(espera(8));
      await p.page.clock.runFor(3000);
      assert.match(await cuenta(p), /dentro de 5 s/);
      await p.mensaje({ ...grabados.errorRed, clave: "disco", detalle: "EACCES" });
      assert.ok(await p.visible("#v-error"));
      assert.equal(await p.visible("#v-espera"), false);
      assert.match(await p.texto("#e-texto"), /escribir en el disco/);
      await p.page.clock.runFor(10000);
      assert.ok(await p.visible("#v-error"));
      assert.match(await p.texto("#anuncio"), /escribir en el disco/);
    }));

  test("a longer wait after a wait counts from its own figure", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(espera(2));
      await p.page.clock.runFor(1000);
      await p.mensaje(espera(16));
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 16 s.");
      // The first wait's clock would reach 0 here.
      await p.page.clock.runFor(1000);
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 15 s.");
      await p.page.clock.runFor(14000);
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 1 s.");
    }));

  test("what is kept, as far as it is known", async () => {
    const casos = [
      { nombre: "no progress yet", antes: [], guardado: null, barra: false },
      { nombre: "nothing fetched", antes: [{ ...avance, hecho: 0 }], guardado: null, barra: false },
      { nombre: "total unknown", antes: [{ ...avance, total: 0 }], guardado: "Se conservan 12 MB: la descarga seguirá desde ahí.", barra: false },
      { nombre: "total known", antes: [avance], guardado: "Se conservan 12 MB de 40 MB: la descarga seguirá desde ahí.", barra: true },
    ];
    for (const c of casos) {
      await conPagina(estados.instalar, async (p) => {
        await p.mensajes(...c.antes, espera(2));
        assert.ok(await p.visible("#v-espera"), c.nombre);
        assert.equal(await p.visible("#w-conservado"), c.guardado !== null, c.nombre);
        if (c.guardado) assert.equal(plano(await p.texto("#w-conservado")), c.guardado, c.nombre);
        assert.equal(await p.visible("#w-barra"), c.barra, c.nombre);
      });
    }
  });

  test("seconds that are not a figure, 0 or more than a minute", async () => {
    const casos = [
      [undefined, "El lanzador lo volverá a intentar por sí solo en unos momentos.", "false"],
      ["16", "El lanzador lo volverá a intentar por sí solo en unos momentos.", "false"],
      [-2, "El lanzador lo volverá a intentar por sí solo en unos momentos.", "false"],
      [0, "Volviendo a intentarlo…", "true"],
      [2.5, "El lanzador lo volverá a intentar por sí solo dentro de 3 s.", "false"],
      [60, "El lanzador lo volverá a intentar por sí solo dentro de 60 s.", "false"],
      [600, "El lanzador lo volverá a intentar por sí solo dentro de 10 min.", "false"],
    ];
    for (const [segundos, texto, desactivado] of casos) {
      await conPagina(estados.instalar, async (p) => {
        await p.mensaje(espera(segundos));
        assert.equal(await cuenta(p), texto, String(segundos));
        assert.equal(await p.page.getAttribute("#b-reintentar-ya", "aria-disabled"), desactivado, String(segundos));
      });
    }
  });

  test("the wait is titled by the order the launcher names; cancelling an update's goes back to Play offline", () =>
    conPagina({ ...estados.principal, juego: "trabajando" }, async (p) => {
      await p.mensaje(espera(4, { orden: "actualizar" }));
      assert.ok(await p.visible("#v-espera"));
      assert.equal(await p.texto("#espera-titulo"), "Actualizando Brimharrow");
      await p.vaciarOrdenes();
      await p.page.click("#b-cancelar-espera");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "cancelar", idioma: "es" }]);
      assert.equal(await cuenta(p), "Cancelando…");
      assert.deepEqual(await desactivados(p), ["true", "true"]);
      await p.mensaje({ ...estados.sinRed, pantalla: "principal" });
      assert.ok(await p.visible("#v-principal"));
      assert.equal(await p.visible("#v-espera"), false);
      assert.equal(await p.texto("#b-jugar-texto"), "Jugar sin conexión");
    }));

  test("a report that says the order waits shows the wait, soon, when the page has no count of its own", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje(grabados.estadoEsperando);
      assert.ok(await p.visible("#v-espera"));
      assert.equal(await p.texto("#espera-titulo"), "Reparando Brimharrow");
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo en unos momentos.");
      assert.deepEqual(await desactivados(p), ["false", "false"]);
      // A count of its own stands through the reports that come while it waits.
      await p.mensaje(espera(16, { orden: "reparar" }));
      await p.page.clock.runFor(3000);
      await p.mensaje(grabados.estadoEsperando);
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 13 s.");
      // The launcher says the order runs again: its progress, from what was kept.
      await p.mensaje({ ...grabados.estadoEsperando, esperando: false });
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.visible("#v-espera"), false);
      assert.equal(await p.texto("#progreso-titulo"), "Reparando Brimharrow");
    }));

  test("cancelling an install's wait goes back to the install screen", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensajes(avance, espera(4));
      await p.page.click("#b-cancelar-espera");
      await p.mensaje(estados.instalar);
      assert.ok(await p.visible("#v-instalar"));
      assert.equal(await p.visible("#v-espera"), false);
    }));

  test("Retry now and Cancel send once, and only while counting", async () => {
    const casos = [
      { boton: "#b-reintentar-ya", orden: "reintentar", despues: "Volviendo a intentarlo…" },
      { boton: "#b-cancelar-espera", orden: "cancelar", despues: "Cancelando…" },
    ];
    for (const c of casos) {
      await conPagina(estados.instalar, async (p) => {
        await p.mensajes(avance, espera(32));
        await p.vaciarOrdenes();
        await p.page.click(c.boton);
        assert.equal(await cuenta(p), c.despues, c.orden);
        // force: playwright itself would wait for a button marked aria-disabled.
        for (const otro of ["#b-reintentar-ya", "#b-cancelar-espera"]) await p.page.click(otro, { force: true });
        await p.page.keyboard.press("Enter");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: c.orden, idioma: "es" }], c.orden);
        // The count has stopped: it does not reach 0 and say something else.
        await p.page.clock.runFor(40000);
        assert.equal(await cuenta(p), c.despues, c.orden);
      });
    }
    // Once the count is over, neither is sent.
    await conPagina(estados.instalar, async (p) => {
      await p.mensaje(espera(2));
      await p.page.clock.runFor(2000);
      await p.vaciarOrdenes();
      for (const boton of ["#b-reintentar-ya", "#b-cancelar-espera"]) await p.page.click(boton, { force: true });
      assert.deepEqual(await p.ordenesSinApi(), []);
    });
  });

  test("a wait after Retry now is counted again with its buttons back", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(espera(2));
      await p.page.click("#b-reintentar-ya");
      await p.mensaje(espera(4));
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 4 s.");
      assert.deepEqual(await desactivados(p), ["false", "false"]);
      await p.page.clock.runFor(1000);
      assert.equal(await cuenta(p), "El lanzador lo volverá a intentar por sí solo dentro de 3 s.");
    }));

  test("the wait is announced once, not at every second; the progress after it is announced again", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(avance);
      assert.equal(plano(await p.texto("#anuncio")), "Descargando: 30 %");
      await p.mensaje(espera(8));
      const dicho = "No se puede contactar con el servidor de Brimharrow. El lanzador lo volverá a intentar por sí solo dentro de 8 s.";
      assert.equal(await p.texto("#anuncio"), dicho);
      assert.equal(await p.page.getAttribute("#anuncio", "aria-live"), "polite");
      await p.page.clock.runFor(3000);
      assert.equal(await p.texto("#anuncio"), dicho);
      assert.match(await cuenta(p), /dentro de 5 s/);
      // The countdown itself is not a live region.
      assert.equal(await p.page.$eval("#w-cuenta", (e) => e.closest("[aria-live]")), null);
      await p.mensaje(avance);
      assert.equal(plano(await p.texto("#anuncio")), "Descargando: 30 %");
    }));

  test("in English", () =>
    conPagina({ ...estados.instalar, idioma: "en" }, async (p) => {
      await p.mensajes(avance, espera(16, { detalle: "version.json: 503" }));
      assert.equal(await p.texto("#espera-titulo"), "Installing Brimharrow");
      assert.equal(plano(await p.texto("#w-conservado")), "12 MB of 40 MB kept: the download will go on from there.");
      assert.equal(await cuenta(p), "The launcher will try again by itself in 16 s.");
      assert.equal(await p.texto("#w-detalle"), "version.json: 503");
      assert.equal(await p.texto("#b-reintentar-ya"), "Retry now");
      assert.equal(await p.texto("#b-cancelar-espera"), "Cancel");
      assert.equal(await p.texto("#anuncio"), "The Brimharrow server cannot be reached. The launcher will try again by itself in 16 s.");
      await p.page.clock.runFor(16000);
      assert.equal(await cuenta(p), "Trying again…");
    }));

  test("snapshot mode stops the count where it is", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(espera(8));
      await p.page.clock.runFor(1000);
      await p.page.evaluate(() => window.quieto());
      await p.page.clock.runFor(3000);
      assert.match(await cuenta(p), /dentro de 7 s/);
    }));
});
