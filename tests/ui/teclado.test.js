// The main flows with the keyboard only: Tab to reach, Enter or Space to act, arrows in choices,
// Escape to leave the settings.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, novedades, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const foco = (p) => p.page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute("name") || document.activeElement?.tagName);

// Presses Tab until `id` has the focus; fails if it is not reached within one round of the page.
async function tabHasta(p, id, tecla = "Tab") {
  const vistos = [];
  for (let i = 0; i < 40; i++) {
    await p.page.keyboard.press(tecla);
    const actual = await foco(p);
    if (actual === id) return vistos;
    vistos.push(actual);
  }
  assert.fail(`${id} not reached by ${tecla}; visited ${vistos.join(", ")}`);
}

async function conPagina(estado, sesion, fn) {
  const p = await paginaEn(b.nav, b.srv.url, estado, sesion);
  try {
    await p.vaciarOrdenes();
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

describe("keyboard only", () => {
  test("install, pause and resume", () =>
    conPagina(estados.instalar, { conectado: false }, async (p) => {
      await tabHasta(p, "b-carpeta");
      await p.page.keyboard.press("Enter");
      await tabHasta(p, "b-instalar");
      await p.page.keyboard.press("Enter");
      assert.equal(await foco(p), "b-pausa");
      await p.mensaje(progreso);
      await p.page.keyboard.press("Space");
      await p.mensaje({ ...progreso, pausado: true });
      assert.equal(await foco(p), "b-pausa");
      await p.page.keyboard.press("Enter");
      assert.deepEqual(
        (await p.ordenesSinApi()).map((o) => o.a),
        ["carpeta", "instalar", "pausa", "reanudar"],
      );
    }));

  test("when the launcher changes the screen under the focus, the focus moves to the new screen", () =>
    conPagina(estados.instalar, { conectado: false }, async (p) => {
      await tabHasta(p, "b-instalar");
      await p.page.keyboard.press("Enter");
      await p.mensaje(progreso);
      assert.equal(await foco(p), "b-pausa");
      await p.mensaje({ ...grabados.errorRed, clave: "disco" });
      assert.equal(await foco(p), "b-reintentar");
      await p.page.keyboard.press("Enter");
      await p.mensaje(progreso);
      assert.equal(await foco(p), "b-pausa");
      await p.mensaje({ ...estados.principal, juego: "listo" });
      assert.equal(await foco(p), "b-jugar");
      // Focus elsewhere is left alone.
      await p.page.focus("#c-correo");
      await p.mensaje(grabados.errorRed);
      assert.equal(await foco(p), "c-correo");
    }));

  test("an error: retry, then back", () =>
    conPagina(estados.instalar, { conectado: false }, async (p) => {
      await p.mensaje(grabados.errorRed);
      // The new screen hands the focus to its next action.
      assert.equal(await foco(p), "b-reintentar");
      await p.page.keyboard.press("Enter");
      await p.mensaje(grabados.errorRed);
      await tabHasta(p, "b-volver");
      await p.page.keyboard.press("Space");
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["reintentar", "volver"]);
    }));

  test("waiting for the server: the focus goes to Retry now, every control is reached, Enter and Space act", () =>
    conPagina(estados.instalar, { conectado: false }, async (p) => {
      await tabHasta(p, "b-instalar");
      await p.page.keyboard.press("Enter");
      await p.mensaje(progreso);
      await p.mensaje({ ...grabados.espera, segundos: 60 });
      assert.equal(await foco(p), "b-reintentar-ya");
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "b-cancelar-espera");
      // The detail is reached too: it may be longer than its box.
      await tabHasta(p, "w-ver-detalle", "Shift+Tab");
      await tabHasta(p, "b-reintentar-ya");
      await p.page.keyboard.press("Enter");
      // The launcher tries again: the focus follows to its progress.
      await p.mensaje(progreso);
      assert.equal(await foco(p), "b-pausa");
      await p.mensaje({ ...grabados.espera, segundos: 60 });
      assert.equal(await foco(p), "b-reintentar-ya");
      await tabHasta(p, "b-cancelar-espera");
      await p.page.keyboard.press("Space");
      // The launcher's answer: the install screen, its next action focused.
      await p.mensaje(estados.instalar);
      assert.equal(await foco(p), "b-instalar");
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["instalar", "reintentar", "cancelar"]);
    }));

  test("a wait that comes while nothing has the focus hands it to Retry now; focus elsewhere is left alone", () =>
    conPagina({ ...estados.principal, juego: "trabajando" }, { conectado: false }, async (p) => {
      await p.page.evaluate(() => document.activeElement?.blur());
      await p.mensaje({ ...grabados.espera, segundos: 60 });
      assert.equal(await foco(p), "b-reintentar-ya");
      await p.page.focus("#c-correo");
      await p.mensaje({ ...grabados.espera, segundos: 60 });
      assert.equal(await foco(p), "c-correo");
    }));

  test("sign in with a second factor, play, sign out", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "c-correo");
      await p.page.keyboard.type("dos@brimharrow.test");
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "c-clave");
      await p.page.keyboard.type("brimharrow-prueba");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.peticion("/api/entrar")).cuerpo, { correo: "dos@brimharrow.test", clave: "brimharrow-prueba" });
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-2", falta_2fa: true });
      assert.equal(await foco(p), "c-codigo");
      await p.page.keyboard.type("123456");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.peticion("/api/entrar/codigo")).cuerpo, { codigo: "123456" });
      await p.responder("/api/entrar/codigo", 200, { ok: true, cuenta: "jugador-2" });
      // Signed in, the next Enter plays: it never signs the player out.
      assert.equal(await foco(p), "b-jugar");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "jugar", idioma: "es" });
      await tabHasta(p, "b-salir");
      await p.page.keyboard.press("Enter");
      await p.responder("/api/salir", 200, { ok: true });
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "olvidar", idioma: "es" });
      assert.equal(await foco(p), "c-correo");
    }));

  for (const [nombre, estado, destino] of [
    ["main screen", estados.principal, "b-jugar"],
    ["install screen, where there is no Play yet", estados.instalar, "b-instalar"],
  ]) {
    test(`signing in without a second factor leaves the focus on Play, not on Sign out: ${nombre}`, () =>
      conPagina(estado, { conectado: false }, async (p) => {
        await tabHasta(p, "c-correo");
        await p.page.keyboard.type("uno@brimharrow.test");
        await tabHasta(p, "c-clave");
        await p.page.keyboard.type("brimharrow-prueba");
        await p.page.keyboard.press("Enter");
        await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-1", falta_2fa: false });
        assert.equal(await foco(p), destino);
        await p.page.keyboard.press("Enter");
        assert.equal((await p.ordenes()).filter((o) => o.ruta === "/api/salir").length, 0);
        assert.ok(await p.visible("#c-dentro"));
      }));
  }

  test("the password can be shown while typing, with the keyboard", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "c-clave");
      await p.page.keyboard.type("secreta");
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "b-ver-clave");
      assert.equal(await p.page.getAttribute("#b-ver-clave", "aria-pressed"), "false");
      await p.page.keyboard.press("Enter");
      assert.equal(await p.page.getAttribute("#c-clave", "type"), "text");
      assert.equal(await p.page.getAttribute("#b-ver-clave", "aria-pressed"), "true");
      await tabHasta(p, "c-clave", "Shift+Tab");
      await p.page.keyboard.press("End");
      await p.page.keyboard.type("-2");
      assert.equal(await p.page.inputValue("#c-clave"), "secreta-2");
      await tabHasta(p, "b-ver-clave");
      await p.page.keyboard.press("Space");
      assert.equal(await p.page.getAttribute("#c-clave", "type"), "password");
      // Shown when the sign-in goes through, it is hidden again for next time.
      await p.page.keyboard.press("Space");
      await tabHasta(p, "c-correo", "Shift+Tab");
      await p.page.keyboard.type("uno@brimharrow.test");
      await p.page.keyboard.press("Enter");
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-1", falta_2fa: false });
      assert.equal(await p.page.getAttribute("#c-clave", "type"), "password");
      assert.equal(await p.page.inputValue("#c-clave"), "");
    }));

  test("google sign-in and its cancel", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "b-google");
      await p.page.keyboard.press("Enter");
      assert.equal(await foco(p), "b-google-no");
      await p.page.keyboard.press("Enter");
      assert.equal(await foco(p), "b-google");
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["google", "google_no"]);
    }));

  test("settings: language and display mode with the arrows, repair, Escape returns the focus", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "b-ajustes");
      await p.page.keyboard.press("Enter");
      assert.ok(await p.visible("#d-ajustes"));
      assert.equal(await foco(p), "idioma");
      await p.page.keyboard.press("ArrowRight");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "idioma", idioma: "en" });
      assert.equal(await p.texto("#ajustes-titulo"), "Settings");
      await tabHasta(p, "modo");
      await p.page.keyboard.press("ArrowRight");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "inicio", modo: "ventana", idioma: "en" });
      // Focus stays inside the open dialog.
      const vistos = await tabHasta(p, "b-abrir");
      assert.ok(vistos.includes("b-reparar"));
      await p.page.keyboard.press("Escape");
      assert.equal(await p.visible("#d-ajustes"), false);
      assert.equal(await foco(p), "b-ajustes");
      await p.page.keyboard.press("Enter");
      await tabHasta(p, "b-reparar");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "reparar", idioma: "en" });
      assert.equal(await foco(p), "b-pausa");
    }));

  test("settings: the download limit with the keyboard", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "b-ajustes");
      await p.page.keyboard.press("Enter");
      await tabHasta(p, "a-limitar");
      await p.page.keyboard.press("Space");
      // Ticked, the figure is typed next.
      assert.equal(await foco(p), "a-limite");
      await p.page.keyboard.type("2,5");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "limite", bytes: 2_500_000, idioma: "es" });
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "b-limite");
      await p.page.keyboard.press("Shift+Tab");
      await p.page.keyboard.press("Control+A");
      await p.page.keyboard.type("0");
      await p.page.keyboard.press("Tab");
      await p.page.keyboard.press("Enter");
      // Refused: the focus goes back to the field, with the figure selected to type over.
      assert.equal(await foco(p), "a-limite");
      assert.equal(await p.page.evaluate(() => document.activeElement.selectionEnd - document.activeElement.selectionStart), 1);
      await tabHasta(p, "a-limitar", "Shift+Tab");
      await p.page.keyboard.press("Space");
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["limite", "limite"]);
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "limite", bytes: 0, idioma: "es" });
      assert.ok(await p.visible("#d-ajustes"));
    }));

  test("settings: the cache or mirror with the keyboard", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      await tabHasta(p, "b-ajustes");
      await p.page.keyboard.press("Enter");
      await tabHasta(p, "a-espejo");
      await p.page.keyboard.type("http://cache.lan:8080");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "espejo", url: "http://cache.lan:8080", idioma: "es" });
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "b-espejo");
      await p.page.keyboard.press("Tab");
      assert.equal(await foco(p), "b-quitar-espejo");
      await p.page.keyboard.press("Enter");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "espejo", url: "", idioma: "es" });
      // Remove went with the address: the field has the focus, to type another.
      assert.equal(await foco(p), "a-espejo");
      await p.page.keyboard.type("cache.lan");
      await p.page.keyboard.press("Enter");
      // Refused: the focus stays on the field, with the text selected to type over.
      assert.equal(await foco(p), "a-espejo");
      assert.equal(await p.page.evaluate(() => document.activeElement.selectionEnd - document.activeElement.selectionStart), "cache.lan".length);
      assert.equal((await p.ordenesSinApi()).length, 2);
      assert.ok(await p.visible("#d-ajustes"));
    }));

  test("every visible control on the main screen is reached by Tab, in reading order", () =>
    conPagina(estados.principal, { conectado: false }, async (p) => {
      const esperados = await p.page.evaluate(() =>
        [...document.querySelectorAll("button, input, a[href]")]
          .filter((e) => e.checkVisibility() && !e.disabled && !e.closest("dialog"))
          .map((e) => e.id),
      );
      const vistos = [];
      for (let i = 0; i < esperados.length; i++) {
        await p.page.keyboard.press("Tab");
        vistos.push(await foco(p));
      }
      assert.deepEqual(vistos, esperados);
      assert.ok(esperados.includes("b-jugar") && esperados.includes("b-cerrar") && esperados.includes("c-correo"));
    }));

  test("the release notes scroll with the keyboard", () =>
    conPagina(estados.principal, { conectado: true, cuenta: "jugador-1", falta_2fa: false }, async (p) => {
      await p.mensaje({ ...novedades, es: Array.from({ length: 60 }, (_, i) => `Nota ${i}`), en: [] });
      await tabHasta(p, "notas-lista");
      await p.page.keyboard.press("PageDown");
      assert.ok((await p.page.$eval("#notas-lista", (e) => e.scrollTop)) > 0);
    }));
});
