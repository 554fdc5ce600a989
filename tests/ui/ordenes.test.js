// The commands the page sends to the launcher.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, paginaEn, progreso } from "./apoyo.js";

const b = banco();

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

describe("start", () => {
  test("'listo' is the first command, once, without a language; the session is asked after the first report", async () => {
    const p = await b.nav.abrir(b.srv.url);
    try {
      const antes = await p.ordenes();
      assert.deepEqual(antes, [{ a: "listo" }]);
      await p.mensaje(estados.instalar);
      const ordenes = await p.ordenes();
      assert.equal(ordenes.filter((o) => o.a === "listo").length, 1);
      const sesion = ordenes.find((o) => o.a === "api");
      assert.equal(sesion.metodo, "GET");
      assert.equal(sesion.ruta, "/api/sesion");
      assert.equal(sesion.idioma, "es");
      assert.ok(Number.isInteger(sesion.id));
      assert.equal("cuerpo" in sesion, false);
      // A second report does not ask again.
      await p.mensaje(estados.instalar);
      assert.equal((await p.ordenes()).filter((o) => o.a === "api").length, 1);
    } finally {
      await p.cerrar();
    }
  });
});

describe("each control posts its command with the language shown", () => {
  // Every case: the screen to start from, messages to reach the control, what to click, what must be posted.
  const casos = [
    { nombre: "install", estado: estados.instalar, clic: ["#b-instalar"], orden: { a: "instalar" } },
    { nombre: "change folder", estado: estados.instalar, clic: ["#b-carpeta"], orden: { a: "carpeta" } },
    { nombre: "pause", estado: estados.instalar, antes: [progreso], clic: ["#b-pausa"], orden: { a: "pausa" } },
    { nombre: "resume", estado: estados.instalar, antes: [{ ...progreso, pausado: true }], clic: ["#b-pausa"], orden: { a: "reanudar" } },
    { nombre: "retry", estado: estados.instalar, antes: [grabados.errorRed], clic: ["#b-reintentar"], orden: { a: "reintentar" } },
    { nombre: "back", estado: estados.instalar, antes: [grabados.errorRed], clic: ["#b-volver"], orden: { a: "volver" } },
    { nombre: "retry now while waiting", estado: estados.instalar, antes: [{ ...grabados.espera, segundos: 60 }], clic: ["#b-reintentar-ya"], orden: { a: "reintentar" } },
    { nombre: "stop waiting", estado: estados.principal, antes: [{ ...grabados.espera, segundos: 60 }], clic: ["#b-cancelar-espera"], orden: { a: "cancelar" } },
    { nombre: "no download limit", estado: { ...estados.principal, limite: 5_000_000 }, clic: ["#b-ajustes", "#a-limitar"], orden: { a: "limite", bytes: 0 } },
    { nombre: "another folder after a space error", estado: estados.instalar, antes: [grabados.errorEspacio], clic: ["#b-error-carpeta"], orden: { a: "carpeta" } },
    { nombre: "repair after a missing program", estado: estados.principal, antes: [{ ...grabados.errorRed, clave: "programa" }], clic: ["#b-error-reparar"], orden: { a: "reparar" } },
    { nombre: "play", estado: estados.principal, clic: ["#b-jugar"], orden: { a: "jugar" } },
    { nombre: "play offline", estado: estados.sinRed, clic: ["#b-jugar"], orden: { a: "jugar" } },
    { nombre: "minimise", estado: estados.principal, clic: ["#b-minimizar"], orden: { a: "minimizar" } },
    { nombre: "close", estado: estados.principal, clic: ["#b-cerrar"], orden: { a: "cerrar" } },
    { nombre: "repair", estado: estados.principal, clic: ["#b-ajustes", "#b-reparar"], orden: { a: "reparar" } },
    { nombre: "show the game folder", estado: estados.principal, clic: ["#b-ajustes", "#b-abrir"], orden: { a: "abrir" } },
    { nombre: "full screen", estado: { ...estados.principal, inicio: "ventana" }, clic: ["#b-ajustes", 'input[name="modo"][value="completa"]'], orden: { a: "inicio", modo: "completa" } },
    { nombre: "windowed", estado: estados.principal, clic: ["#b-ajustes", 'input[name="modo"][value="ventana"]'], orden: { a: "inicio", modo: "ventana" } },
    { nombre: "google", estado: estados.principal, clic: ["#b-google"], orden: { a: "google", cliente: "brimharrow-lanzador.apps.googleusercontent.com" } },
    { nombre: "cancel google", estado: estados.principal, clic: ["#b-google", "#b-google-no"], orden: { a: "google_no" } },
    { nombre: "move from the settings", estado: { ...estados.principal, ocupa: 9_000_000 }, clic: ["#b-ajustes", "#b-mover"], orden: { a: "carpeta" } },
    { nombre: "move the game there", estado: estados.principal, antes: [{ t: "eleccion", ruta: "~/otra/Brimharrow", juego: false }], clic: ["#b-mudar"], orden: { a: "mudar" } },
    { nombre: "use the game there", estado: estados.principal, antes: [{ t: "eleccion", ruta: "~/otra/Brimharrow", juego: true }], clic: ["#b-usar"], orden: { a: "usar" } },
    { nombre: "uninstall", estado: { ...estados.principal, ocupa: 9_000_000 }, clic: ["#b-ajustes", "#b-desinstalar", "#b-desinstalar-si"], orden: { a: "desinstalar" } },
  ];
  for (const idioma of ["es", "en"]) {
    for (const c of casos) {
      test(`${c.nombre} (${idioma})`, () =>
        conPagina({ ...c.estado, idioma }, async (p) => {
          await p.mensajes(...(c.antes ?? []));
          await p.vaciarOrdenes();
          for (const selector of c.clic) await p.page.click(selector);
          const ordenes = await p.ordenesSinApi();
          assert.deepEqual(ordenes.at(-1), { ...c.orden, idioma });
          // Nothing else was sent on the way but the steps' own commands.
          for (const o of ordenes) assert.equal(o.idioma, idioma);
        }));
    }
  }

  test("Play waiting for the game is not sent twice", () =>
    conPagina(estados.principal, async (p) => {
      await p.page.click("#b-jugar");
      // force: playwright itself would wait for a button marked aria-disabled.
      await p.page.click("#b-jugar", { force: true });
      await p.page.keyboard.press("Enter");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "jugar", idioma: "es" }]);
      assert.equal(await p.texto("#b-jugar-texto"), "Abriendo el juego…");
    }));

  test("Play waiting for the game comes back when the launcher stays open", () =>
    conPagina(estados.principal, async (p) => {
      await p.page.clock.install();
      await p.page.click("#b-jugar");
      assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), "true");
      await p.page.clock.runFor(9000);
      assert.equal(await p.texto("#b-jugar-texto"), "Jugar");
      assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), "false");
      await p.page.click("#b-jugar");
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["jugar", "jugar"]);
    }));

  test("Play is not sent while the launcher checks or updates", async () => {
    for (const juego of ["consultando", "trabajando"]) {
      await conPagina({ ...estados.principal, juego }, async (p) => {
        await p.page.click("#b-jugar", { force: true });
        await p.page.keyboard.press("Enter");
        assert.deepEqual(await p.ordenesSinApi(), [], juego);
      });
    }
  });

  test("install and repair show the progress screen at once, before the first figures", async () => {
    await conPagina(estados.instalar, async (p) => {
      await p.page.click("#b-instalar");
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.texto("#progreso-titulo"), "Instalando Brimharrow");
      assert.equal(await p.texto("#g-fase"), "Preparando");
    });
    await conPagina(estados.principal, async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.click("#b-reparar");
      assert.equal(await p.visible("#d-ajustes"), false);
      assert.equal(await p.texto("#progreso-titulo"), "Reparando Brimharrow");
    });
  });

  test("repair and show folder are offered only for an installed game at rest", async () => {
    await conPagina(estados.instalar, async (p) => {
      await p.page.click("#b-ajustes");
      assert.ok(await p.page.isDisabled("#b-reparar"));
      assert.ok(await p.page.isDisabled("#b-abrir"));
      assert.ok(await p.visible("#a-no-disponible"));
    });
    await conPagina({ ...estados.principal, juego: "trabajando" }, async (p) => {
      await p.page.click("#b-ajustes");
      assert.ok(await p.page.isDisabled("#b-reparar"));
      assert.ok(await p.page.isEnabled("#b-abrir"));
    });
  });
});

describe("language switch", () => {
  test("switching sends 'idioma' with the new language and every later command carries it", () =>
    conPagina(estados.principal, async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.check('input[name="idioma"][value="en"]');
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "idioma", idioma: "en" }]);
      assert.equal(await p.page.getAttribute("html", "lang"), "en");
      assert.equal(await p.texto("#ajustes-titulo"), "Settings");
      await p.page.keyboard.press("Escape");
      assert.equal(await p.texto("#b-jugar-texto"), "Play");
      await p.page.click("#b-jugar");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "jugar", idioma: "en" });
      await p.page.click("#b-ajustes");
      await p.page.check('input[name="idioma"][value="es"]');
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "idioma", idioma: "es" });
      assert.equal(await p.texto("#ajustes-titulo"), "Ajustes");
    }));

  test("choosing the language already shown sends nothing", () =>
    conPagina(estados.principal, async (p) => {
      await p.page.click("#b-ajustes");
      await p.page.click('input[name="idioma"][value="es"]');
      assert.deepEqual(await p.ordenesSinApi(), []);
    }));
});

describe("window", () => {
  test("pressing on the title area starts a drag; pressing its buttons does not", () =>
    conPagina(estados.principal, async (p) => {
      const marca = await p.page.locator(".marca").boundingBox();
      await p.page.mouse.move(marca.x + 5, marca.y + 5);
      await p.page.mouse.down();
      await p.page.mouse.up();
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "arrastrar", idioma: "es" }]);
      const barra = await p.page.locator("#barra").boundingBox();
      await p.page.mouse.move(barra.x + barra.width / 2, barra.y + barra.height / 2);
      await p.page.mouse.down();
      await p.page.mouse.up();
      assert.equal((await p.ordenesSinApi()).length, 2);
      await p.vaciarOrdenes();
      await p.page.click("#b-minimizar");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "minimizar", idioma: "es" }]);
      // The right button opens nothing and drags nothing.
      await p.vaciarOrdenes();
      await p.page.mouse.move(marca.x + 5, marca.y + 5);
      await p.page.mouse.down({ button: "right" });
      await p.page.mouse.up({ button: "right" });
      assert.deepEqual(await p.ordenesSinApi(), []);
    }));

  test("quieto() stops every animation and transition", () =>
    conPagina({ ...estados.principal, juego: "consultando" }, async (p) => {
      await p.mensaje({ ...progreso, total: 0 });
      assert.ok((await p.page.evaluate(() => document.getAnimations().length)) > 0);
      await p.page.evaluate(() => window.quieto());
      assert.equal(await p.page.evaluate(() => document.getAnimations().length), 0);
      const transiciones = await p.page.evaluate(() =>
        [...document.querySelectorAll("*")].filter((e) => parseFloat(getComputedStyle(e).transitionDuration) > 0).length,
      );
      assert.equal(transiciones, 0);
      // Later messages do not start anything again.
      await p.mensaje(progreso);
      await p.mensaje({ ...estados.principal, juego: "consultando" });
      assert.equal(await p.page.evaluate(() => document.getAnimations().length), 0);
    }));
});

describe("web addresses leave through the launcher, never inside the window", () => {
  // A note line with two addresses, one of them closing a sentence, and text that only looks like one.
  const linea = {
    es: "Guía nueva: https://brimharrow.example.org/guia. Foro (https://foro.example.org/hilo?id=7) y javascript:alert(1)",
    en: "New guide: https://brimharrow.example.org/guia. Forum (https://foro.example.org/hilo?id=7) and javascript:alert(1)",
  };
  for (const idioma of ["es", "en"]) {
    test(`addresses in the release notes are links that ask the launcher to open them (${idioma})`, () =>
      conPagina({ ...estados.principal, idioma }, async (p) => {
        await p.mensaje({ ...grabados.novedades, es: [linea.es], en: [linea.en] });
        const enlaces = p.page.locator("#notas-lista li a");
        assert.deepEqual(await enlaces.allTextContents(), ["https://brimharrow.example.org/guia", "https://foro.example.org/hilo?id=7"]);
        // The line reads as it was written, addresses included.
        assert.equal(await p.texto("#notas-lista li"), linea[idioma]);
        const antes = p.page.url();
        await enlaces.nth(0).click();
        await p.page.focus("#notas-lista li a >> nth=1");
        await p.page.keyboard.press("Enter");
        await enlaces.nth(1).click({ button: "middle" });
        assert.equal(p.page.url(), antes);
        assert.equal(p.contexto.pages().length, 1);
        assert.deepEqual(await p.ordenesSinApi(), [
          { a: "enlace", url: "https://brimharrow.example.org/guia", idioma },
          { a: "enlace", url: "https://foro.example.org/hilo?id=7", idioma },
        ]);
        const dicho = idioma === "es" ? "Abriendo en tu navegador: " : "Opening in your browser: ";
        assert.equal(await p.texto("#anuncio"), dicho + "https://foro.example.org/hilo?id=7");
      }));
  }

  test("'Show the game folder' says what it asked for and where the game is, in either language", () =>
    conPagina(estados.principal, async (p) => {
      for (const [idioma, texto] of [
        ["es", "Se ha pedido al gestor de archivos que muestre el juego. Si no se abre, búscalo en ~/datos/Brimharrow."],
        ["en", "The file manager was asked to show the game. If it does not open, look in ~/datos/Brimharrow."],
      ]) {
        await p.mensaje({ ...estados.principal, idioma, ruta: "~/datos/Brimharrow" });
        await p.page.click("#b-ajustes");
        assert.equal(await p.visible("#a-abrir-nota"), false);
        await p.page.keyboard.press("Tab");
        await p.page.focus("#b-abrir");
        await p.page.keyboard.press("Enter");
        assert.equal(await p.texto("#a-abrir-nota"), texto);
        assert.equal(await p.texto("#anuncio-ajustes"), texto);
        await p.page.keyboard.press("Escape");
      }
      assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["abrir", "abrir"]);
    }));
});
