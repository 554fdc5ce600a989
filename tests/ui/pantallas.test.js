// What the page shows for each message from the launcher.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, novedades, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

async function conPagina(estado, fn, opciones) {
  const p = await paginaEn(b.nav, b.srv.url, estado, { conectado: false }, opciones);
  try {
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

// An install report with figures of the test's own.
const aInstalar = {
  ...estados.instalar,
  ruta: "~/.local/share/Brimharrow",
  libre: 120_000_000_000,
  necesita: 5_300_000_000,
  total: 5_000_000_000,
  version: "1.4.2",
  nueva: "1.4.2",
  parcial: false,
};

describe("install screen", () => {
  test("shows folder, free and needed space, release size and version", () =>
    conPagina(aInstalar, async (p) => {
      assert.ok(await p.visible("#v-instalar"));
      assert.equal(await p.texto("#i-ruta"), "~/.local/share/Brimharrow");
      assert.equal(plano(await p.texto("#i-libre")), "120,00 GB");
      assert.equal(plano(await p.texto("#i-necesita")), "5,30 GB");
      assert.equal(plano(await p.texto("#i-tamano")), "5,00 GB");
      assert.equal(await p.texto("#i-version"), "1.4.2");
      assert.equal(await p.texto("#b-instalar"), "Instalar");
      assert.equal(await p.visible("#i-sin-espacio"), false);
      assert.equal(await p.visible("#i-parcial"), false);
    }));

  test("release size and needed space wait for the manifest", () =>
    conPagina({ ...estados.instalar, total: undefined, necesita: undefined, version: "", nueva: "" }, async (p) => {
      for (const id of ["#i-tamano", "#i-necesita", "#i-version"]) assert.equal(await p.texto(id), "consultando…", id);
      assert.equal(await p.visible("#i-sin-espacio"), false);
    }));

  test("warns clearly when the release does not fit, with both figures", async () => {
    const casos = [
      { libre: 2_000_000_000, necesita: 5_300_000_000, avisa: true, cifras: ["5,30 GB", "2,00 GB"] },
      { libre: 5_299_999_999, necesita: 5_300_000_000, avisa: true, cifras: ["5,30 GB", "5,30 GB"] },
      { libre: 5_300_000_000, necesita: 5_300_000_000, avisa: false },
      { libre: 0, necesita: 300_000_000, avisa: true, cifras: ["300 MB", "0 B"] },
      { libre: 250_000_000, necesita: 300_203_150, avisa: true, cifras: ["300 MB", "250 MB"] },
    ];
    await conPagina(estados.instalar, async (p) => {
      for (const c of casos) {
        await p.mensaje({ ...estados.instalar, libre: c.libre, necesita: c.necesita });
        assert.equal(await p.visible("#i-sin-espacio"), c.avisa, JSON.stringify(c));
        // Install does nothing while the warning shows, and says why beside it.
        assert.equal(await p.page.getAttribute("#b-instalar", "aria-disabled"), String(c.avisa), JSON.stringify(c));
        assert.equal(await p.visible("#i-no-instala"), c.avisa, JSON.stringify(c));
        if (c.avisa) assert.equal(await p.texto("#i-no-instala"), "No se puede instalar: falta espacio en esta carpeta.");
        if (c.avisa) {
          const aviso = plano(await p.texto("#i-sin-espacio"));
          assert.match(aviso, /No cabe/);
          assert.ok(aviso.startsWith(`No cabe: hacen falta ${c.cifras[0]} y solo quedan ${c.cifras[1]} libres`), aviso);
          assert.equal(await p.page.getAttribute("#b-instalar", "aria-describedby"), "i-no-instala i-sin-espacio");
          await p.vaciarOrdenes();
          await p.page.focus("#b-instalar");
          await p.page.keyboard.press("Enter");
          assert.deepEqual(await p.ordenesSinApi(), []);
          assert.ok(await p.visible("#v-instalar"));
          assert.equal(plano(await p.texto("#anuncio")), aviso);
        }
      }
    });
  });

  test("in English, Install without room says why beside it, and the warning gives the figures", () =>
    conPagina({ ...estados.instalar, idioma: "en", libre: 250_000_000, necesita: 310_000_000 }, async (p) => {
      assert.equal(await p.page.getAttribute("#b-instalar", "aria-disabled"), "true");
      assert.equal(await p.texto("#i-no-instala"), "Cannot install: not enough space in this folder.");
      assert.equal(
        plano(await p.texto("#i-sin-espacio")),
        "It does not fit: 310 MB are needed and only 250 MB are free in this folder. Free up space or choose another folder.",
      );
      // Room again (another folder, space freed): Install answers.
      await p.mensaje({ ...estados.instalar, idioma: "en", libre: 120_000_000_000, necesita: 310_000_000 });
      assert.equal(await p.page.getAttribute("#b-instalar", "aria-disabled"), "false");
      assert.equal(await p.visible("#i-no-instala"), false);
      await p.vaciarOrdenes();
      await p.page.click("#b-instalar");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "instalar", idioma: "en" }]);
    }));

  test("sizes under a gigabyte read in MB or kB, and the space needed says what it is made of", async () => {
    const casos = [
      // A fresh folder: the release plus the margin.
      {
        idioma: "es",
        total: 10_000_000,
        necesita: 310_000_000,
        cifras: ["10 MB", "310 MB"],
        explica: "Lo que ocupa la versión (10 MB) más un margen de seguridad de 300 MB.",
      },
      {
        idioma: "en",
        total: 203_150,
        necesita: 300_203_150,
        cifras: ["203 kB", "300 MB"],
        explica: "The release (203 kB) plus a safety margin of 300 MB.",
      },
      // The game folder is there already: the margin alone.
      {
        idioma: "es",
        total: 5_000_000_000,
        necesita: 300_000_000,
        cifras: ["5,00 GB", "300 MB"],
        explica: "Un margen de seguridad de 300 MB: lo que ya hay en esta carpeta se aprovecha.",
      },
      {
        idioma: "en",
        total: 5_000_000_000,
        necesita: 300_000_000,
        cifras: ["5.00 GB", "300 MB"],
        explica: "A safety margin of 300 MB: what is already in this folder is reused.",
      },
    ];
    await conPagina(estados.instalar, async (p) => {
      for (const c of casos) {
        await p.mensaje({ ...estados.instalar, idioma: c.idioma, libre: 120_000_000_000, total: c.total, necesita: c.necesita });
        assert.deepEqual([plano(await p.texto("#i-tamano")), plano(await p.texto("#i-necesita"))], c.cifras, JSON.stringify(c));
        assert.equal(plano(await p.texto("#i-explica")), c.explica);
      }
    });
  });

  test("explains a partial install and offers to continue it", () =>
    conPagina({ ...estados.instalar, parcial: true }, async (p) => {
      assert.ok(await p.visible("#i-parcial"));
      assert.match(await p.texto("#i-parcial"), /a medias/);
      assert.equal(await p.texto("#b-instalar"), "Continuar la instalación");
    }));

  test("a figures-only report keeps the screen and updates the figures", () =>
    conPagina(estados.instalar, async (p) => {
      const { pantalla, ...cifras } = estados.instalar;
      await p.mensaje({ ...cifras, libre: 60_000_000_000, ruta: "/mnt/juegos/Brimharrow" });
      assert.ok(await p.visible("#v-instalar"));
      assert.equal(plano(await p.texto("#i-libre")), "60,00 GB");
      assert.equal(await p.texto("#i-ruta"), "/mnt/juegos/Brimharrow");
    }));
});

describe("main screen", () => {
  const juegos = [
    { juego: "consultando", boton: "Buscando actualizaciones…", activo: false, estado: /Consultando/ },
    { juego: "trabajando", boton: "Actualizando…", activo: false, estado: /poniendo el juego al día/ },
    { juego: "listo", boton: "Jugar", activo: true, estado: /listo/ },
    { juego: "sinred", boton: "Jugar sin conexión", activo: true, estado: /sin conexión/ },
  ];
  for (const c of juegos) {
    test(`game state ${c.juego}`, () =>
      conPagina({ ...estados.principal, juego: c.juego }, async (p) => {
        assert.ok(await p.visible("#v-principal"));
        assert.equal(await p.texto("#b-jugar-texto"), c.boton);
        assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), String(!c.activo));
        assert.match(await p.texto("#p-estado"), c.estado);
      }));
  }

  test("shows the installed and the available versions", () =>
    conPagina({ ...estados.principal, version: "1.4.2", nueva: "1.5.0", juego: "trabajando" }, async (p) => {
      assert.equal(await p.texto("#p-version"), "1.4.2");
      assert.equal(await p.texto("#p-nueva"), "1.5.0");
      await p.mensaje({ ...estados.principal, version: "1.5.0", nueva: "1.5.0" });
      assert.equal(await p.texto("#p-nueva"), "1.5.0 · al día");
    }));

  test("says when the launcher last checked, and asks again when the player comes back", async () => {
    const hoy = new Date(2026, 11, 16, 9, 5).getTime() / 1000;
    const casos = [
      ["es", /^Última comprobación: 0?9:05$/],
      ["en", /^Last checked: 0?9:05( AM)?$/],
    ];
    for (const [idioma, texto] of casos) {
      await conPagina({ ...estados.principal, idioma, revisado: undefined }, async (p) => {
        await p.page.clock.setFixedTime(new Date(2026, 11, 16, 12, 0));
        assert.equal(await p.visible("#p-revisado"), false, "nothing before a check");
        await p.mensaje({ ...estados.principal, idioma, revisado: hoy });
        assert.match(await p.texto("#p-revisado"), texto);
        await p.mensaje({ ...estados.principal, idioma, revisado: hoy - 86400 });
        assert.match(await p.texto("#p-revisado"), /15/, "another day shows the day");

        await p.vaciarOrdenes();
        await p.page.evaluate(() => window.dispatchEvent(new Event("focus")));
        assert.deepEqual(await p.ordenesSinApi(), [], "a focus without leaving first asks nothing");
        await p.page.evaluate(() => {
          window.dispatchEvent(new Event("blur"));
          window.dispatchEvent(new Event("focus"));
        });
        assert.deepEqual(
          (await p.ordenesSinApi()).map((o) => o.a),
          ["vuelta"],
        );
      });
    }
  });

  test("an unfinished install resumed by the launcher says the game is not installed yet", async () => {
    const casos = [
      [{ parcial: true }, "a medio instalar"],
      [{ parcial: false }, "sin instalar"],
    ];
    for (const [cambio, texto] of casos) {
      await conPagina({ ...estados.principal, instalado: false, version: "1.4.2", juego: "trabajando", ...cambio }, async (p) => {
        assert.equal(await p.texto("#p-version"), texto);
        await p.mensaje(progreso);
        assert.equal(await p.texto("#progreso-titulo"), "Instalando Brimharrow");
      });
    }
  });

  test("a report with only the game state keeps the main screen", () =>
    conPagina({ ...estados.principal, juego: "consultando" }, async (p) => {
      const { pantalla, ...sinPantalla } = estados.principal;
      await p.mensaje({ ...sinPantalla, juego: "sinred" });
      assert.ok(await p.visible("#v-principal"));
      assert.equal(await p.texto("#b-jugar-texto"), "Jugar sin conexión");
    }));

  test("shows the display mode the game opens in", () =>
    conPagina({ ...estados.principal, inicio: "ventana" }, async (p) => {
      assert.equal(await p.texto("#p-modo"), "Se abrirá: En ventana");
    }));
});

describe("progress", () => {
  test("shows phase, bar, bytes, speed, time left, files and what is still to fetch", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje({
        ...progreso,
        modo: "desc",
        hecho: 1_250_000_000,
        total: 5_000_000_000,
        vel: 42_500_000,
        resta: 95,
        archivos: 120,
        totalArchivos: 480,
        pausado: false,
        porBajar: 5_000_000_000,
      });
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.texto("#progreso-titulo"), "Instalando Brimharrow");
      assert.equal(await p.texto("#g-fase"), "Descargando");
      assert.equal(await p.page.getAttribute("#g-barra", "aria-valuenow"), "25");
      const ancho = await p.page.$eval("#g-relleno", (e) => e.getBoundingClientRect().width / e.parentElement.getBoundingClientRect().width);
      assert.ok(Math.abs(ancho - 0.25) < 0.02, String(ancho));
      assert.equal(plano(await p.texto("#g-datos")), "1,25 GB de 5,00 GB");
      assert.equal(plano(await p.texto("#g-vel")), "43 MB/s");
      assert.equal(await p.texto("#g-resta"), "2 min");
      assert.equal(await p.texto("#g-archivos"), "120 de 480");
      assert.equal(plano(await p.texto("#g-porbajar")), "3,75 GB");
      assert.equal(await p.texto("#b-pausa"), "Pausa");
      assert.equal(await p.visible("#g-pausado"), false);
    }));

  // An update of 2.1 MB to a 12 MB release, 9.9 MB of it in place: one measure, the release on the
  // disk, from the first figure to the last, whatever the try.
  const actualizacion = { ...progreso, orden: "actualizar", modo: "desc", total: 12_000_000, porBajar: 2_100_000, vel: 500_000, resta: 4, archivos: 3, totalArchivos: 40 };
  for (const [idioma, textos] of [
    ["es", { titulo: "Actualizando Brimharrow", datos: ["9,9 MB de 12 MB", "11 MB de 12 MB", "12 MB de 12 MB"], quedan: ["2,1 MB", "1,1 MB", "0 B"] }],
    ["en", { titulo: "Updating Brimharrow", datos: ["9.9 MB of 12 MB", "11 MB of 12 MB", "12 MB of 12 MB"], quedan: ["2.1 MB", "1.1 MB", "0 B"] }],
  ]) {
    test(`an update's bar, figures and what is left share the release's measure (${idioma})`, () =>
      conPagina({ ...estados.principal, idioma, juego: "consultando" }, async (p) => {
        await p.mensaje({ ...actualizacion, modo: "comp", hecho: 9_900_000, porBajar: -1 });
        assert.equal(await p.texto("#progreso-titulo"), textos.titulo);
        assert.equal(await p.page.getAttribute("#g-barra", "aria-valuenow"), "82");
        const pasos = [
          { hecho: 9_900_000, pct: "82", n: 0 },
          { hecho: 10_950_000, pct: "91", n: 1 },
          // A next try that plans less to fetch: the same total, the same measure.
          { hecho: 10_950_000, pct: "91", n: 1, porBajar: 1_050_000 },
          { hecho: 12_000_000, pct: "100", n: 2 },
        ];
        for (const { n, ...paso } of pasos) {
          await p.mensaje({ ...actualizacion, ...paso });
          assert.equal(await p.page.getAttribute("#g-barra", "aria-valuenow"), paso.pct, JSON.stringify(paso));
          assert.equal(plano(await p.texto("#g-porcentaje")), paso.pct + " %");
          assert.equal(plano(await p.texto("#g-porbajar")), textos.quedan[n]);
          assert.equal(plano(await p.texto("#g-datos")), textos.datos[n]);
        }
      }));
  }

  test("names every phase in words", async () => {
    const fases = { prep: "Preparando", comp: "Comprobando archivos", reusa: "Aprovechando archivos locales", desc: "Descargando", fin: "Terminando", otra: "Trabajando" };
    await conPagina(estados.instalar, async (p) => {
      for (const [modo, nombre] of Object.entries(fases)) {
        await p.mensaje({ ...progreso, modo });
        assert.equal(await p.texto("#g-fase"), nombre, modo);
      }
    });
  });

  test("shows the paused state and offers Resume", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje({ ...progreso, pausado: true });
      assert.ok(await p.visible("#g-pausado"));
      assert.equal(await p.texto("#g-pausado"), "En pausa");
      assert.equal(await p.texto("#b-pausa"), "Reanudar");
      assert.equal(await p.page.getAttribute("#b-pausa", "aria-pressed"), "true");
      assert.equal(await p.texto("#g-resta"), "En pausa");
      await p.mensaje({ ...progreso, pausado: false });
      assert.equal(await p.visible("#g-pausado"), false);
      assert.equal(await p.texto("#b-pausa"), "Pausa");
    }));

  test("unknown time left and bytes to fetch read as being calculated", () =>
    conPagina(estados.instalar, async (p) => {
      // Bytes to fetch are unknown only while the release's size is.
      await p.mensaje({ ...progreso, resta: -1, total: 0, porBajar: -1 });
      assert.equal(await p.texto("#g-resta"), "calculando…");
      assert.equal(await p.texto("#g-porbajar"), "calculando…");
    }));

  test("progress during an update of an installed game says so and ends with the main screen", () =>
    conPagina({ ...estados.principal, juego: "consultando" }, async (p) => {
      await p.mensaje({ ...progreso, modo: "comp", orden: "actualizar" });
      assert.equal(await p.texto("#progreso-titulo"), "Actualizando Brimharrow");
      await p.mensaje({ ...estados.principal, juego: "listo" });
      assert.ok(await p.visible("#v-principal"));
      assert.equal(await p.visible("#v-progreso"), false);
    }));

  test("a report that names an order shows its screen at once; one that names none ends nothing", () =>
    conPagina({ ...estados.principal, juego: "consultando" }, async (p) => {
      await p.mensaje(grabados.estadoActualizando);
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.texto("#progreso-titulo"), "Actualizando Brimharrow");
      assert.equal(await p.texto("#g-fase"), "Preparando");
      // Figures alone, without an order, while it runs: the update's screen stays.
      const { pantalla, ...sinPantalla } = estados.principal;
      await p.mensaje({ ...sinPantalla, juego: "listo" });
      assert.ok(await p.visible("#v-progreso"));
      await p.mensaje({ ...progreso, orden: undefined, modo: "desc" });
      assert.equal(await p.texto("#progreso-titulo"), "Actualizando Brimharrow", "progress that names none keeps it");
      // The screen comes back with the report that says so.
      await p.mensaje(estados.principal);
      assert.ok(await p.visible("#v-principal"));
    }));

  test("progress is announced politely, in steps, and the pause too", () =>
    conPagina(estados.instalar, async (p) => {
      assert.equal(await p.page.getAttribute("#anuncio", "aria-live"), "polite");
      const enCurso = { ...progreso, modo: "desc", total: 5_000_000_000, porBajar: 5_000_000_000, pausado: false };
      await p.mensaje({ ...enCurso, hecho: 2_600_000_000 });
      assert.equal(plano(await p.texto("#anuncio")), "Descargando: 50 %");
      await p.mensaje({ ...enCurso, hecho: 2_700_000_000 });
      assert.equal(plano(await p.texto("#anuncio")), "Descargando: 50 %");
      await p.mensaje({ ...enCurso, hecho: 2_700_000_000, pausado: true });
      assert.equal(await p.texto("#anuncio"), "Descarga en pausa");
    }));
});

describe("release notes", () => {
  test("shows the list of the language shown, as text", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje(novedades);
      assert.equal(await p.texto("#notas-titulo"), `Novedades de la ${novedades.version}`);
      assert.deepEqual(await p.page.locator("#notas-lista li").allInnerTexts(), novedades.es);
      await p.mensaje({ ...estados.principal, idioma: "en" });
      assert.equal(await p.texto("#notas-titulo"), `What's new in ${novedades.version}`);
      assert.deepEqual(await p.page.locator("#notas-lista li").allInnerTexts(), novedades.en);
    }));

  test("an empty list says there are no notes", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje({ ...novedades, es: [] });
      assert.equal(await p.page.locator("#notas-lista li").count(), 0);
      assert.equal(await p.texto("#notas-vacia"), "Esta versión no trae notas.");
    }));

  test("a long list scrolls inside its panel", () =>
    conPagina(estados.principal, async (p) => {
      const larga = Array.from({ length: 80 }, (_, i) => `Nota ${i} ` + "larga ".repeat(30));
      await p.mensaje({ ...novedades, es: larga });
      const caja = await p.page.locator("#notas").boundingBox();
      assert.ok(caja.y + caja.height <= 600, JSON.stringify(caja));
      const desborda = await p.page.$eval("#notas-lista", (e) => e.scrollHeight > e.clientHeight);
      assert.ok(desborda);
    }));
});

describe("errors", () => {
  const claves = [
    ["red", /conexión a internet/, "Sin conexión con el servidor"],
    ["espacio", /hacen falta 5,30 GB y hay 120,00 GB libres/, "No hay espacio suficiente"],
    ["disco", /escribir en el disco/, "No se pudo escribir en el disco"],
    ["otro", /error inesperado/, "Algo ha salido mal"],
    ["abierto", /ya está abierto/, "Brimharrow ya está abierto"],
    ["programa", /Falta el programa del juego/, "Falta el programa del juego"],
    ["desconocida", /error inesperado/, "Algo ha salido mal"],
  ];
  for (const [clave, mensaje, titulo] of claves) {
    test(`error ${clave} shows one human message with Retry and Back`, () =>
      conPagina({ ...estados.instalar, libre: 120_000_000_000, necesita: 5_300_000_000 }, async (p) => {
        await p.mensaje(progreso);
        await p.mensaje({ ...grabados.errorRed, clave, detalle: "ENOSPC 28" });
        assert.ok(await p.visible("#v-error"));
        assert.equal(await p.visible("#v-progreso"), false);
        const texto = plano(await p.texto("#e-texto"));
        assert.match(texto, mensaje);
        assert.equal(await p.texto("#error-titulo"), titulo);
        assert.equal(await p.texto("#e-detalle"), "ENOSPC 28");
        assert.ok(await p.visible("#b-reintentar"));
        assert.ok(await p.visible("#b-volver"));
        assert.equal(await p.visible("#b-error-carpeta"), clave === "espacio");
        assert.equal(await p.visible("#b-error-reparar"), clave === "programa");
        assert.equal(plano(await p.texto("#anuncio")), texto);
      }));
  }

  test("a folder held by another launcher says so by its field, with the folder in the detail", () =>
    conPagina(estados.instalar, async (p) => {
      const detalle = "carpeta en uso por otro lanzador: /home/ana/Brimharrow";
      await p.mensaje({ ...grabados.errorEnUso, detalle });
      assert.match(plano(await p.texto("#e-texto")), /Otro lanzador de Brimharrow está trabajando en esta carpeta/);
      assert.equal(await p.texto("#error-titulo"), "Otro lanzador está usando la carpeta");
      assert.equal(await p.texto("#e-detalle"), detalle);
      assert.ok(await p.visible("#b-reintentar"));
      // The words alone say nothing: without the field it is a failure like any other.
      await p.mensaje({ ...grabados.errorEnUso, enUso: undefined, detalle });
      assert.equal(await p.texto("#error-titulo"), "Algo ha salido mal");
      assert.match(plano(await p.texto("#e-texto")), /error inesperado/);
      // The field is what tells, whatever the detail says.
      await p.mensaje({ ...grabados.errorEnUso, detalle: "in use" });
      assert.equal(await p.texto("#error-titulo"), "Otro lanzador está usando la carpeta");
    }));

  test("a release not signed as served, or whose signature expired, says which, in both languages", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje(grabados.errorFirma);
      assert.equal(await p.texto("#error-titulo"), "Esta versión no es de confianza");
      assert.match(plano(await p.texto("#e-texto")), /no lleva la firma de Brimharrow/);
      await p.mensaje(grabados.errorCaducada);
      assert.equal(await p.texto("#error-titulo"), "La firma del servidor ha caducado");
      assert.match(plano(await p.texto("#e-texto")), /Puedes seguir jugando/);
      // Only a signature's failure can have expired.
      await p.mensaje({ ...grabados.errorRed, caducada: true });
      assert.equal(await p.texto("#error-titulo"), "Sin conexión con el servidor");
      await p.mensaje({ ...grabados.estadoPrincipal, idioma: "en" });
      await p.mensaje(grabados.errorCaducada);
      assert.equal(await p.texto("#error-titulo"), "The server's signature has expired");
      assert.match(plano(await p.texto("#e-texto")), /keep playing the installed game/);
      await p.mensaje(grabados.errorFirma);
      assert.equal(await p.texto("#error-titulo"), "This release cannot be trusted");
    }));

  test("an empty detail is not shown", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje({ ...grabados.errorRed, detalle: "" });
      assert.equal(await p.visible("#e-detalles"), false);
    }));

  // A transfer's own text is English whatever the page's language; the player reads their own.
  for (const [idioma, titulo, texto, detalles] of [
    ["es", "Sin conexión con el servidor", /No se puede contactar con el servidor de Brimharrow/, "Detalles"],
    ["en", "Cannot reach the server", /The Brimharrow server cannot be reached/, "Details"],
  ]) {
    test(`a server failure is said in the player's language, its technical text behind Details (${idioma})`, () =>
      conPagina({ ...estados.instalar, idioma }, async (p) => {
        await p.mensaje({ ...grabados.errorRed, detalle: "Send failure: Broken pipe" });
        assert.equal(await p.texto("#error-titulo"), titulo);
        assert.match(await p.texto("#e-texto"), texto);
        assert.doesNotMatch(await p.todoElTexto(), /broken pipe/);
        assert.equal(await p.texto("#e-ver-detalle"), detalles);
        // Opened from the keyboard, the detail shows; again, it hides.
        await p.page.focus("#e-ver-detalle");
        await p.page.keyboard.press("Enter");
        assert.ok(await p.visible("#e-detalle"));
        assert.equal(await p.texto("#e-detalle"), "Send failure: Broken pipe");
        await p.page.keyboard.press("Space");
        assert.equal(await p.visible("#e-detalle"), false);
        // Another failure comes with its details closed.
        await p.page.keyboard.press("Enter");
        await p.mensaje({ ...grabados.errorRed, detalle: "" });
        await p.mensaje({ ...grabados.errorRed, clave: "disco", detalle: "EACCES" });
        assert.equal(await p.visible("#e-detalle"), false);
      }));
  }

  test("the space error uses the figures of the last report", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje({ ...estados.instalar, pantalla: undefined, libre: 1_000_000_000, necesita: 7_000_000_000 });
      await p.mensaje(grabados.errorEspacio);
      assert.match(plano(await p.texto("#e-texto")), /hacen falta 7,00 GB y hay 1,00 GB libres/);
    }));

  test("a new screen from the launcher ends the error", () =>
    conPagina(estados.instalar, async (p) => {
      await p.mensaje(grabados.errorRed);
      await p.mensaje(estados.instalar);
      assert.ok(await p.visible("#v-instalar"));
      assert.equal(await p.visible("#v-error"), false);
    }));
});

describe("notice", () => {
  test("repair finished is shown and can be dismissed", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje(grabados.avisoReparado);
      assert.ok(await p.visible("#aviso"));
      assert.match(await p.texto("#aviso-texto"), /Reparación terminada/);
      assert.match(await p.texto("#anuncio"), /Reparación terminada/);
      await p.page.click("#b-aviso");
      assert.equal(await p.visible("#aviso"), false);
    }));

  test("an unknown notice shows nothing", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje({ ...grabados.avisoReparado, clave: "otra-cosa" });
      assert.equal(await p.visible("#aviso"), false);
    }));
});

describe("language", () => {
  test("the launcher's language is the page's: every text changes at once", () =>
    conPagina(estados.principal, async (p) => {
      await p.mensaje(novedades);
      const es = await p.todoElTexto();
      await p.mensaje({ ...estados.principal, idioma: "en" });
      const en = await p.todoElTexto();
      assert.equal(await p.page.getAttribute("html", "lang"), "en");
      assert.match(en, /play/);
      assert.match(en, /installed version/);
      assert.match(en, /sign in/);
      // No Spanish word of the page's own texts is left once it shows English.
      for (const palabra of ["jugar", "versión", "cuenta", "contraseña", "novedades", "entrar"]) {
        assert.ok(es.includes(palabra), palabra);
        assert.ok(!en.includes(palabra), palabra);
      }
    }));

  test("before the first report the page shows the browser's language and says it is starting", async () => {
    for (const [locale, texto] of [["en-US", "Getting the launcher ready…"], ["es-ES", "Preparando el lanzador…"]]) {
      const p = await b.nav.abrir(b.srv.url, { locale });
      try {
        assert.ok(await p.visible("#v-cargando"));
        assert.equal((await p.texto("#v-cargando")).trim(), texto);
      } finally {
        await p.cerrar();
      }
    }
  });
});
