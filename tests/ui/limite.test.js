// The download rate limit: set in the settings in MB/s, sent in bytes per second, refused on the page
// when it is no limit the launcher can take, shown from the launcher's reports.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

async function conAjustes(estado, fn) {
  const p = await paginaEn(b.nav, b.srv.url, estado);
  try {
    await p.page.click("#b-ajustes");
    await p.vaciarOrdenes();
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

const limites = (p) => p.ordenesSinApi();

// Ticks the box when it is not, types `escrito` and applies it with the button or Enter.
async function aplicar(p, escrito, con = "boton") {
  await p.page.check("#a-limitar");
  await p.page.fill("#a-limite", escrito);
  if (con === "boton") await p.page.click("#b-limite");
  else await p.page.press("#a-limite", "Enter");
}

async function campo(p) {
  return {
    marcado: await p.page.isChecked("#a-limitar"),
    valor: await p.page.inputValue("#a-limite"),
    activo: await p.page.isEnabled("#a-limite"),
  };
}

describe("download rate limit", () => {
  test("a valid figure in MB/s is sent in bytes per second", () =>
    conAjustes(estados.principal, async (p) => {
      const casos = [
        ["5", 5_000_000, "5"],
        ["2,5", 2_500_000, "2,5"],
        ["2.5", 2_500_000, "2,5"],
        [" 0,75 ", 750_000, "0,75"],
        ["+12", 12_000_000, "12"],
        ["10000", 10_000_000_000, "10000"],
        ["1,0000004", 1_000_000, "1"],
        ["0.000001", 1, "0,000001"],
        [",5", 500_000, "0,5"],
      ];
      for (const [i, [escrito, bytes, queda]] of casos.entries()) {
        await p.vaciarOrdenes();
        await aplicar(p, escrito, i % 2 ? "boton" : "intro");
        assert.deepEqual(await limites(p), [{ a: "limite", bytes, idioma: "es" }], escrito);
        // The field shows what is in force, written the way the page writes figures.
        assert.deepEqual(await campo(p), { marcado: true, valor: queda, activo: true }, escrito);
        assert.equal(await p.visible("#a-limite-error"), false, escrito);
      }
    }));

  test("a figure that is no limit is refused next to the field and nothing is sent", () =>
    conAjustes(estados.principal, async (p) => {
      const noNumero = "Escribe un número de MB/s, por ejemplo 5 o 2,5.";
      const cero = "El límite tiene que ser mayor que 0. Para descargar sin límite, desmarca la casilla.";
      const maximo = "El límite no puede pasar de 10 000 MB/s.";
      const casos = [
        ["0", cero],
        ["0,0", cero],
        ["-5", cero],
        ["-0", cero],
        // Less than half a byte a second would be sent as 0, which means no limit at all.
        ["0.0000004", cero],
        ["abc", noNumero],
        ["", noNumero],
        ["   ", noNumero],
        ["5 MB/s", noNumero],
        ["1.000.000", noNumero],
        ["1,5,0", noNumero],
        ["1e3", noNumero],
        ["Infinity", noNumero],
        ["0x10", noNumero],
        ["10000,5", maximo],
        ["10001", maximo],
        ["9".repeat(400), maximo],
      ];
      for (const [escrito, mensaje] of casos) {
        await aplicar(p, escrito);
        assert.deepEqual(await limites(p), [], escrito);
        assert.equal(plano(await p.texto("#a-limite-error")), mensaje, escrito);
        assert.ok(await p.visible("#a-limite-error"), escrito);
        assert.equal(await p.page.getAttribute("#a-limite", "aria-invalid"), "true", escrito);
        assert.equal(await p.page.evaluate(() => document.activeElement.id), "a-limite", escrito);
        // The rest of the page is inert under the dialog: the dialog's own region says it.
        assert.equal(plano(await p.texto("#anuncio-ajustes")).trim(), mensaje, escrito);
      }
      // A good figure afterwards clears the message.
      await aplicar(p, "3");
      assert.deepEqual(await limites(p), [{ a: "limite", bytes: 3_000_000, idioma: "es" }]);
      assert.equal(await p.visible("#a-limite-error"), false);
      assert.equal(await p.page.getAttribute("#a-limite", "aria-invalid"), null);
    }));

  test("refusals in English", () =>
    conAjustes({ ...estados.principal, idioma: "en" }, async (p) => {
      for (const [escrito, mensaje] of [
        ["fast", "Enter a number of MB/s, for example 5 or 2.5."],
        ["0", "The limit must be more than 0. To download without a limit, untick the box."],
        ["20000", "The limit cannot be more than 10,000 MB/s."],
      ]) {
        await aplicar(p, escrito);
        assert.equal(await p.texto("#a-limite-error"), mensaje);
      }
      assert.deepEqual(await limites(p), []);
      await aplicar(p, "2.5");
      assert.deepEqual(await limites(p), [{ a: "limite", bytes: 2_500_000, idioma: "en" }]);
      assert.equal(await p.page.inputValue("#a-limite"), "2.5");
    }));

  test("unticking sends 0; ticking sends nothing until a figure is applied", () =>
    conAjustes({ ...estados.principal, limite: 5_000_000 }, async (p) => {
      assert.deepEqual(await campo(p), { marcado: true, valor: "5", activo: true });
      await p.page.uncheck("#a-limitar");
      assert.deepEqual(await limites(p), [{ a: "limite", bytes: 0, idioma: "es" }]);
      assert.deepEqual(await campo(p), { marcado: false, valor: "", activo: false });
      assert.ok(await p.page.isDisabled("#b-limite"));
      await p.vaciarOrdenes();
      await p.page.check("#a-limitar");
      assert.deepEqual(await limites(p), []);
      assert.ok(await p.page.isEnabled("#a-limite"));
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "a-limite");
      // Unticked again before any figure: there was no limit to take off.
      await p.page.uncheck("#a-limitar");
      assert.deepEqual(await limites(p), []);
    }));

  test("unticking after a refusal clears the message", () =>
    conAjustes(estados.principal, async (p) => {
      await aplicar(p, "0");
      assert.ok(await p.visible("#a-limite-error"));
      await p.page.uncheck("#a-limitar");
      assert.equal(await p.visible("#a-limite-error"), false);
    }));

  test("the dialog shows the launcher's value, in the language shown, and keeps what the player types", async () => {
    const p = await paginaEn(b.nav, b.srv.url, { ...estados.principal, limite: 2_500_000 });
    try {
      await p.page.click("#b-ajustes");
      assert.deepEqual(await campo(p), { marcado: true, valor: "2,5", activo: true });
      await p.page.check('input[name="idioma"][value="en"]');
      assert.equal(await p.page.inputValue("#a-limite"), "2.5");
      // Redraws from other messages leave the typing alone.
      await p.page.fill("#a-limite", "7");
      await p.mensajes(progreso, { ...estados.principal, idioma: "en", limite: 2_500_000, pantalla: undefined });
      assert.equal(await p.page.inputValue("#a-limite"), "7");
      // A new value from the launcher is shown.
      await p.mensaje({ ...estados.principal, idioma: "en", limite: 0, pantalla: undefined });
      assert.deepEqual(await campo(p), { marcado: false, valor: "", activo: false });
      await p.mensaje({ ...estados.principal, idioma: "en", limite: 40_000_000, pantalla: undefined });
      assert.deepEqual(await campo(p), { marcado: true, valor: "40", activo: true });
      // Closing drops what was typed and not applied, and the refusal with it.
      await p.page.fill("#a-limite", "x");
      await p.page.click("#b-limite");
      await p.page.keyboard.press("Escape");
      await p.page.click("#b-ajustes");
      assert.deepEqual(await campo(p), { marcado: true, valor: "40", activo: true });
      assert.equal(await p.visible("#a-limite-error"), false);
      // A figure that is not a whole number of bytes per second the launcher can take changes nothing.
      for (const limite of [-1, 1.5, "5", null, 10_000_000_001, 1e300]) await p.mensaje({ ...estados.principal, idioma: "en", limite, pantalla: undefined });
      assert.deepEqual(await campo(p), { marcado: true, valor: "40", activo: true });
      assert.deepEqual(p.fallos, []);
    } finally {
      await p.cerrar();
    }
  });

  test("the progress screen shows the limit in force next to the speed", () =>
    conAjustes({ ...estados.instalar, limite: 5_000_000 }, async (p) => {
      await p.page.keyboard.press("Escape");
      await p.mensaje({ ...progreso, vel: 4_900_000 });
      assert.equal(plano(await p.texto("#g-vel")), "4,9 MB/s");
      assert.equal(await p.texto("#g-limite"), "Límite: 5 MB/s");
      // Set from the settings while the download runs: shown at once.
      await p.page.click("#b-ajustes");
      await aplicar(p, "0,5");
      await p.page.keyboard.press("Escape");
      assert.equal(await p.texto("#g-limite"), "Límite: 0,5 MB/s");
      await p.mensaje({ ...estados.instalar, limite: 0, pantalla: undefined });
      assert.equal(await p.visible("#g-limite"), false);
      await p.mensaje({ ...estados.instalar, idioma: "en", limite: 12_500_000, pantalla: undefined });
      assert.equal(await p.texto("#g-limite"), "Limit: 12.5 MB/s");
    }));
});
