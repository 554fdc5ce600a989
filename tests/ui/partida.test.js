// The game's running state on the main screen, the update Play asks for first, a game that closed
// badly, the setting that keeps the launcher open, and the question on closing during an order: in
// both languages, from the messages the launcher's controller really sends (mensajes.json).

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, paginaEn, progreso } from "./apoyo.js";

// What the launcher sends while the update Play asked for runs.
const progresoDeActualizacion = { ...progreso, orden: "actualizar" };

const b = banco();

const dentro = { conectado: true, cuenta: "jugador-1", correo: "prueba@brimharrow.test", falta_2fa: false };

async function conPagina(estado, idioma, fn) {
  const p = await paginaEn(b.nav, b.srv.url, { ...estado, idioma }, dentro);
  try {
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

const textos = {
  es: {
    jugando: ["Jugando", /Brimharrow está abierto/],
    enmarcha: ["En marcha", /Brimharrow se está ejecutando/],
    abriendo: ["Abriendo el juego…", /Actualización terminada/],
    breve: /se cerró nada más abrirse/,
    fallo: /se cerró de forma inesperada/,
    luego: "El juego se abrirá en cuanto termine la actualización.",
    antes: "Hay una versión nueva (1.1.0): se instala primero y después se abre el juego.",
    quedarse: "Mantener el lanzador abierto mientras juego",
    pregunta: ["¿Cerrar el lanzador?", /Brimharrow se está instalando\. Puede seguir en segundo plano/, "Seguir descargando", "Detener y salir", "Volver al lanzador"],
  },
  en: {
    jugando: ["Playing", /Brimharrow is open/],
    enmarcha: ["Running", /Brimharrow is running/],
    abriendo: ["Opening the game…", /Update finished/],
    breve: /closed right after it opened/,
    fallo: /closed unexpectedly/,
    luego: "The game opens as soon as the update is done.",
    antes: "A new version (1.1.0) is out: it is installed first, then the game opens.",
    quedarse: "Keep the launcher open while playing",
    pregunta: ["Close the launcher?", /Brimharrow is being installed\. It can go on in the background/, "Keep downloading", "Stop and quit", "Go back"],
  },
};

for (const idioma of ["es", "en"]) {
  const x = textos[idioma];

  describe(`the game's state on the main screen (${idioma})`, () => {
    for (const [nombre, estado, clave] of [
      ["playing", grabados.estadoJugando, "jugando"],
      ["running from elsewhere: a state, not an error", grabados.estadoEnMarcha, "enmarcha"],
      ["opening after the update", grabados.estadoAbriendo, "abriendo"],
    ]) {
      test(`${nombre}: Play disabled, its state said`, () =>
        conPagina(estado, idioma, async (p) => {
          assert.ok(await p.visible("#v-principal"));
          assert.equal(await p.visible("#v-error"), false);
          assert.equal(await p.texto("#b-jugar-texto"), x[clave][0]);
          assert.match(await p.texto("#p-estado"), x[clave][1]);
          assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), "true");
          await p.vaciarOrdenes();
          // Marked disabled but still focusable: a click reaches it and does nothing.
          await p.page.click("#b-jugar", { force: true });
          assert.deepEqual(await p.ordenesSinApi(), [], "Play sends nothing while the game runs");
          // The game's files are in use: no repair from the settings.
          await p.page.click("#b-ajustes");
          assert.ok(await p.page.isDisabled("#b-reparar"));
        }));
    }

    test("Play pressed, then the game runs: Playing, not Opening", () =>
      conPagina(estados.principal, idioma, async (p) => {
        await p.page.click("#b-jugar");
        assert.equal(await p.texto("#b-jugar-texto"), idioma === "es" ? "Abriendo el juego…" : "Opening the game…");
        await p.mensaje({ ...grabados.estadoJugando, idioma });
        assert.equal(await p.texto("#b-jugar-texto"), x.jugando[0]);
      }));

    test("the game's end brings Play back", () =>
      conPagina(grabados.estadoJugando, idioma, async (p) => {
        await p.mensaje({ ...estados.principal, idioma });
        assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), "false");
      }));

    for (const [clave, texto] of [["juegoBreve", x.breve], ["juegoFallo", x.fallo]]) {
      test(`a game that ${clave === "juegoBreve" ? "closed at once" : "crashed"} is said, over the main screen`, () =>
        conPagina(grabados.estadoJugando, idioma, async (p) => {
          await p.mensajes({ ...estados.principal, idioma }, { ...grabados.avisoJuegoBreve, clave });
          assert.ok(await p.visible("#v-principal"));
          assert.ok(await p.visible("#aviso"));
          assert.match(await p.texto("#aviso-texto"), texto);
          assert.match(await p.page.getAttribute("#aviso", "class"), /\bmalo\b/, "told as a failure");
          assert.match(await p.texto("#anuncio"), texto);
          await p.page.click("#b-aviso");
          assert.equal(await p.visible("#aviso"), false);
        }));
    }
  });

  describe(`a new release before Play (${idioma})`, () => {
    test("the update shows, says the game opens after it, then the game opens", () =>
      conPagina(estados.principal, idioma, async (p) => {
        await p.page.click("#b-jugar");
        await p.mensaje(grabados.antesDeJugar);
        assert.equal(await p.texto("#anuncio"), x.antes);
        await p.mensaje(progresoDeActualizacion);
        assert.ok(await p.visible("#v-progreso"));
        assert.ok(await p.visible("#g-luego"));
        assert.equal(await p.texto("#g-luego"), x.luego);
        await p.mensaje({ ...grabados.estadoAbriendo, idioma });
        assert.ok(await p.visible("#v-principal"));
        assert.equal(await p.texto("#b-jugar-texto"), x.abriendo[0]);
      }));

    test("a failed update ends the wait for the game", () =>
      conPagina(estados.principal, idioma, async (p) => {
        await p.mensajes(grabados.antesDeJugar, progresoDeActualizacion, grabados.errorRed);
        assert.ok(await p.visible("#v-error"));
        await p.page.click("#b-volver");
        await p.mensaje({ ...estados.principal, idioma });
        await p.mensaje(progresoDeActualizacion);
        assert.equal(await p.visible("#g-luego"), false, "an update of the launcher's own says nothing of Play");
      }));
  });

  describe(`keep the launcher open while playing (${idioma})`, () => {
    test("the setting shows the launcher's value and sends the player's", () =>
      conPagina({ ...estados.principal, quedarse: false }, idioma, async (p) => {
        await p.page.click("#b-ajustes");
        assert.equal(await p.texto('label:has(#a-quedarse) span'), x.quedarse);
        assert.equal(await p.page.isChecked("#a-quedarse"), false);
        await p.vaciarOrdenes();
        await p.page.check("#a-quedarse");
        await p.page.uncheck("#a-quedarse");
        assert.deepEqual(await p.ordenesSinApi(), [
          { a: "quedarse", idioma, si: true },
          { a: "quedarse", idioma, si: false },
        ]);
        await p.mensaje({ ...estados.principal, idioma, quedarse: true });
        assert.equal(await p.page.isChecked("#a-quedarse"), true);
      }));
  });

  describe(`closing the window during an order (${idioma})`, () => {
    async function preguntado(p) {
      await p.mensajes(progreso, grabados.cerrar);
      assert.ok(await p.page.locator("#d-cerrar").isVisible());
      const [titulo, texto, seguir, detener, volver] = x.pregunta;
      assert.equal(await p.texto("#cerrar-titulo"), titulo);
      assert.match(await p.texto("#cerrar-texto"), texto);
      assert.equal(await p.texto("#b-seguir-fondo"), seguir);
      assert.equal(await p.texto("#b-detener-salir"), detener);
      assert.equal(await p.texto("#b-cerrar-volver"), volver);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "b-seguir-fondo");
      await p.vaciarOrdenes();
    }

    test("keep downloading hides the window through the launcher", () =>
      conPagina(estados.instalar, idioma, async (p) => {
        await preguntado(p);
        await p.page.click("#b-seguir-fondo");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: "ocultar", idioma }]);
        assert.equal(await p.page.locator("#d-cerrar").isVisible(), false);
        assert.ok(await p.visible("#v-progreso"), "the order's screen is still there when the window comes back");
      }));

    test("stop and quit asks the launcher to quit", () =>
      conPagina(estados.instalar, idioma, async (p) => {
        await preguntado(p);
        await p.page.click("#b-detener-salir");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: "salir", idioma }]);
      }));

    test("go back, or Escape, closes the question and sends nothing", () =>
      conPagina(estados.instalar, idioma, async (p) => {
        await preguntado(p);
        await p.page.click("#b-cerrar-volver");
        assert.equal(await p.page.locator("#d-cerrar").isVisible(), false);
        await p.mensaje(grabados.cerrar);
        await p.page.keyboard.press("Escape");
        assert.equal(await p.page.locator("#d-cerrar").isVisible(), false);
        assert.deepEqual(await p.ordenesSinApi(), []);
        assert.ok(await p.visible("#v-progreso"));
      }));

    test("the order's end closes the question", () =>
      conPagina(estados.instalar, idioma, async (p) => {
        await preguntado(p);
        await p.mensaje({ ...estados.principal, idioma });
        assert.equal(await p.page.locator("#d-cerrar").isVisible(), false);
        assert.ok(await p.visible("#v-principal"));
      }));

    test("the page's close button asks the launcher, which decides", () =>
      conPagina(estados.instalar, idioma, async (p) => {
        await p.mensaje(progreso);
        await p.vaciarOrdenes();
        await p.page.click("#b-cerrar");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: "cerrar", idioma }]);
        assert.equal(await p.page.locator("#d-cerrar").isVisible(), false, "nothing until the launcher asks");
      }));
  });
}
