// The player's cache or mirror: set in the settings as one base address, refused on the page when
// the launcher would not take it, removed with its own button; and the progress screen's word on
// where the bytes come from.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

async function conPagina(estado, fn) {
  const p = await paginaEn(b.nav, b.srv.url, estado);
  try {
    await p.vaciarOrdenes();
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

const conAjustes = (estado, fn) =>
  conPagina(estado, async (p) => {
    await p.page.click("#b-ajustes");
    await fn(p);
  });

// Types `escrito` over the field and applies it with the button or Enter.
async function aplicar(p, escrito, con = "boton") {
  await p.page.fill("#a-espejo", escrito);
  if (con === "boton") await p.page.click("#b-espejo");
  else await p.page.press("#a-espejo", "Enter");
}

const campo = async (p) => ({ valor: await p.page.inputValue("#a-espejo"), quitar: await p.page.isEnabled("#b-quitar-espejo") });

describe("cache or mirror", () => {
  test("an address the launcher takes is sent without the spaces around it, and shown as in force", () =>
    conAjustes(estados.principal, async (p) => {
      assert.deepEqual(await campo(p), { valor: "", quitar: false });
      const casos = [
        ["http://cache.lan:8080", "http://cache.lan:8080"],
        ["  https://copia.example.org/brimharrow/ ", "https://copia.example.org/brimharrow/"],
        ["HTTP://192.168.1.20", "HTTP://192.168.1.20"],
        ["http://[::1]:8080/copia", "http://[::1]:8080/copia"],
        ["http://ana:clave@nas.lan/descargas", "http://ana:clave@nas.lan/descargas"],
      ];
      for (const [i, [escrito, url]] of casos.entries()) {
        await p.vaciarOrdenes();
        await aplicar(p, escrito, i % 2 ? "boton" : "intro");
        assert.deepEqual(await p.ordenesSinApi(), [{ a: "espejo", url, idioma: "es" }], escrito);
        assert.deepEqual(await campo(p), { valor: url, quitar: true }, escrito);
        assert.equal(await p.visible("#a-espejo-error"), false, escrito);
        // Nothing runs: it is in force at once, with nothing to wait for.
        assert.equal(await p.visible("#a-espejo-nota"), false, escrito);
      }
    }));

  test("an address the launcher would not take is refused next to the field and nothing is sent", () =>
    conAjustes(estados.principal, async (p) => {
      const vacio = "Escribe la dirección de la caché o el espejo, por ejemplo http://cache.lan:8080. Para dejar de usarla, pulsa Quitar.";
      const noUrl = "Escribe una dirección completa que empiece por http:// o https://, por ejemplo http://cache.lan:8080.";
      const consulta = "Escribe solo la raíz de la copia, sin ? ni #: el lanzador le añade las rutas de las descargas.";
      const largo = "La dirección es demasiado larga: como mucho 2048 caracteres.";
      const casos = [
        ["", vacio],
        ["   ", vacio],
        ["cache.lan:8080", noUrl],
        ["ftp://cache.lan/", noUrl],
        ["file:///srv/copia", noUrl],
        ["http://", noUrl],
        // A browser reads these as addresses; the launcher does not.
        ["http:///cache.lan", noUrl],
        ["http:\\\\cache.lan", noUrl],
        ["http://cache,lan/", noUrl],
        ["http://cache.lan:99999", noUrl],
        ["http://a@b@cache.lan/", noUrl],
        ["http://caché.lan/", noUrl],
        ["http://cache.lan/mis descargas", noUrl],
        ["http://cache.lan/?copia=1", consulta],
        ["http://cache.lan/#copia", consulta],
        ["http://cache.lan/" + "a".repeat(2032), largo],
      ];
      for (const [escrito, mensaje] of casos) {
        await aplicar(p, escrito);
        assert.deepEqual(await p.ordenesSinApi(), [], escrito);
        assert.equal(await p.texto("#a-espejo-error"), mensaje, escrito);
        assert.equal(await p.page.getAttribute("#a-espejo", "aria-invalid"), "true", escrito);
        assert.equal(await p.page.evaluate(() => document.activeElement.id), "a-espejo", escrito);
        // The rest of the page is inert under the dialog: the dialog's own region says it.
        assert.equal(plano(await p.texto("#anuncio-ajustes")).trim(), mensaje, escrito);
      }
      // At the length the launcher takes it goes; a good address clears the message.
      const justo = "http://cache.lan/" + "a".repeat(2031);
      await aplicar(p, justo);
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "espejo", url: justo, idioma: "es" }]);
      assert.equal(await p.visible("#a-espejo-error"), false);
      assert.equal(await p.page.getAttribute("#a-espejo", "aria-invalid"), null);
    }));

  test("refusals in English", () =>
    conAjustes({ ...estados.principal, idioma: "en" }, async (p) => {
      for (const [escrito, mensaje] of [
        ["", "Enter the address of the cache or mirror, for example http://cache.lan:8080. To stop using one, press Remove."],
        ["cache.lan", "Enter a whole address starting with http:// or https://, for example http://cache.lan:8080."],
        ["http://cache.lan/?x", "Enter just the root of the copy, without ? or #: the launcher adds the download paths to it."],
        ["https://x.lan/" + "a".repeat(2040), "The address is too long: 2,048 characters at most."],
      ]) {
        await aplicar(p, escrito);
        assert.equal(await p.texto("#a-espejo-error"), mensaje);
      }
      assert.deepEqual(await p.ordenesSinApi(), []);
    }));

  test("Remove sends no address; the field shows the launcher's value and keeps what the player types", () =>
    conPagina({ ...estados.principal, espejo: "http://cache.lan:8080" }, async (p) => {
      await p.page.click("#b-ajustes");
      assert.deepEqual(await campo(p), { valor: "http://cache.lan:8080", quitar: true });
      await p.page.click("#b-quitar-espejo");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "espejo", url: "", idioma: "es" }]);
      assert.deepEqual(await campo(p), { valor: "", quitar: false });
      // The button went with the setting: the keyboard is on the field.
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "a-espejo");

      // Redraws from other messages leave the typing alone; a new value from the launcher is shown.
      await p.page.fill("#a-espejo", "http://otra");
      await p.mensajes(progreso, { ...estados.principal, espejo: "", pantalla: undefined });
      assert.equal(await p.page.inputValue("#a-espejo"), "http://otra");
      await p.mensaje({ ...estados.principal, espejo: "https://nas.lan/copia", pantalla: undefined });
      assert.deepEqual(await campo(p), { valor: "https://nas.lan/copia", quitar: true });
      // A report without the key, or with no text in it, keeps what is known.
      for (const espejo of [undefined, 5, null]) await p.mensaje({ ...estados.principal, espejo, pantalla: undefined });
      assert.deepEqual(await campo(p), { valor: "https://nas.lan/copia", quitar: true });
      // Closing drops what was typed and not applied, and the refusal with it.
      await aplicar(p, "x");
      await p.page.keyboard.press("Escape");
      await p.page.click("#b-ajustes");
      assert.deepEqual(await campo(p), { valor: "https://nas.lan/copia", quitar: true });
      assert.equal(await p.visible("#a-espejo-error"), false);
    }));

  test("changed while an order runs, it says it applies from the next download; not while the order waits", () =>
    conPagina(estados.instalar, async (p) => {
      const nota = "Guardado. Se aplica a partir de la próxima descarga: la que está en curso sigue como empezó.";
      await p.mensaje(progreso);
      await p.page.click("#b-ajustes");
      await aplicar(p, "http://cache.lan:8080");
      assert.equal(await p.texto("#a-espejo-nota"), nota);
      assert.ok(await p.visible("#a-espejo-nota"));
      assert.equal(plano(await p.texto("#anuncio-ajustes")).trim(), nota);
      // The order ends: the next one takes the setting, so the word goes.
      await p.mensaje({ ...estados.principal, espejo: "http://cache.lan:8080" });
      assert.equal(await p.visible("#a-espejo-nota"), false);

      // Under the next order: the address in force again is no change; taking it off is one, until
      // a failure ends the order.
      await p.mensaje(progreso);
      await aplicar(p, "http://cache.lan:8080");
      assert.equal(await p.visible("#a-espejo-nota"), false);
      await p.page.click("#b-quitar-espejo");
      assert.ok(await p.visible("#a-espejo-nota"));
      await p.mensaje(grabados.errorRed);
      assert.equal(await p.visible("#a-espejo-nota"), false);

      // An order that waits for the server takes it with its next try.
      await p.mensajes(progreso, { ...grabados.espera, orden: "instalar" });
      await aplicar(p, "http://otra.lan");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "espejo", url: "http://otra.lan", idioma: "es" });
      assert.equal(await p.visible("#a-espejo-nota"), false);
    }));
});

describe("where the bytes come from", () => {
  const enCurso = { ...progreso, modo: "desc", total: 5_000_000_000, porBajar: 5_000_000_000, hecho: 1_600_000_000, pausado: false };
  const casos = [
    [{ propios: 1, espejos: 0 }, "desde la caché local", "from the local cache"],
    // The player's own comes first: it is the one they set up.
    [{ propios: 2, espejos: 3 }, "desde la caché local", "from the local cache"],
    [{ propios: 0, espejos: 1 }, "desde un espejo", "from a mirror"],
    [{ propios: 0, espejos: 1200 }, "desde 1200 espejos", "from 1,200 mirrors"],
    // The release server alone, or figures that are none.
    [undefined, null, null],
    [{ propios: 0, espejos: 0 }, null, null],
    [{ propios: "1", espejos: -2 }, null, null],
    [{ propios: 1.5 }, null, null],
    [[1, 2], null, null],
  ];
  for (const [i, idioma] of ["es", "en"].entries()) {
    test(`a line under the speed says it (${idioma})`, () =>
      conPagina({ ...estados.instalar, idioma }, async (p) => {
        for (const c of casos) {
          await p.mensaje({ ...enCurso, procedencia: c[0] });
          const esperado = c[1 + i];
          assert.equal(await p.visible("#g-desde"), esperado !== null, JSON.stringify(c[0]));
          if (esperado !== null) assert.equal(plano(await p.texto("#g-desde")), esperado);
        }
        // A move copies the game: nothing is downloaded from anywhere.
        await p.mensaje({ ...enCurso, orden: "mover", procedencia: { propios: 1, espejos: 0 } });
        assert.equal(await p.visible("#g-desde"), false);
      }));
  }

  test("it reaches a screen reader politely, once for each change", () =>
    conPagina(estados.instalar, async (p) => {
      const anuncio = async () => plano(await p.texto("#anuncio"));
      const desde = (procedencia, hecho = 1_600_000_000) => p.mensaje({ ...enCurso, hecho, procedencia });
      await desde({ propios: 1, espejos: 0 });
      assert.equal(await anuncio(), "Descargando: 30 %, desde la caché local");
      // The next tenth says the figure alone: the source has not changed.
      await desde({ propios: 1, espejos: 0 }, 2_100_000_000);
      assert.equal(await anuncio(), "Descargando: 40 %");
      await desde({ propios: 0, espejos: 2 }, 2_150_000_000);
      assert.equal(await anuncio(), "Descargando: 40 %, desde 2 espejos");
      await desde({ propios: 0, espejos: 2 }, 2_200_000_000);
      assert.equal(await anuncio(), "Descargando: 40 %, desde 2 espejos");
      // Back to the release server alone: said once, as the figure without a source.
      await desde(undefined, 2_250_000_000);
      assert.equal(await anuncio(), "Descargando: 40 %");
      // A new order says it afresh.
      await p.mensaje(estados.principal);
      await desde({ propios: 0, espejos: 1 }, 200_000_000);
      assert.equal(await anuncio(), "Descargando: 0 %, desde un espejo");
      // In English.
      await p.mensaje({ ...estados.instalar, idioma: "en", pantalla: undefined });
      await desde({ propios: 3, espejos: 1 }, 600_000_000);
      assert.equal(await anuncio(), "Downloading: 10 %, from the local cache");
    }));
});
