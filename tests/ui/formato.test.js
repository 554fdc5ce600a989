// The page's number formatting and text tables, run inside the page's own browser (the modules are
// the page's, loaded as it loads them).

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { navegador, servidor, ui } from "./apoyo.js";

let srv, nav, p;
before(async () => {
  srv = await servidor();
  nav = await navegador();
  p = await nav.abrir(srv.url);
});
after(async () => {
  await p?.cerrar();
  await nav?.cerrar();
  await srv?.cerrar();
});

// Calls `nombre` of the page module `modulo` with `args` in the page and returns its result.
function llamar(modulo, nombre, ...args) {
  return p.page.evaluate(
    async ([modulo, nombre, args]) => (await import(`./${modulo}`))[nombre](...args),
    [modulo, nombre, args],
  );
}
const cifra = (v) => llamar("formato.js", "cifra", v);
const cadenas = (v) => llamar("formato.js", "cadenas", v);
const duracion = (...a) => llamar("formato.js", "duracion", ...a);
const porcentaje = (...a) => llamar("formato.js", "porcentaje", ...a);
const texto = (...a) => llamar("textos.js", "texto", ...a);
const formatos = ["tamano", "velocidad", "entero"];

// Intl puts a narrow or plain no-break space in some numbers; compare with plain spaces.
const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

test("cifra keeps finite non-negative numbers only", async () => {
  const casos = [
    [0, 0],
    [12.5, 12.5],
    [Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
    [-1, null],
    [NaN, null],
    [Infinity, null],
    ["12", null],
    [null, null],
    [undefined, null],
    [{}, null],
  ];
  for (const [entrada, esperado] of casos) assert.equal(await cifra(entrada), esperado, String(entrada));
});

test("cadenas keeps only non-empty texts of a list", async () => {
  assert.deepEqual(await cadenas(["a", 1, null, "", "  ", "b", { x: 1 }]), ["a", "b"]);
  assert.deepEqual(await cadenas("a"), []);
  assert.deepEqual(await cadenas(undefined), []);
});

test("sizes are decimal and follow the language", async () => {
  const casos = [
    ["es", "tamano", 5_300_000_000, "5,30 GB"],
    ["en", "tamano", 5_300_000_000, "5.30 GB"],
    ["es", "tamano", 300_203_150, "300 MB"],
    ["en", "tamano", 203_150, "203 kB"],
    ["es", "tamano", 9_500_000, "9,5 MB"],
    ["en", "tamano", 0, "0 B"],
    ["en", "tamano", -5, "0 B"],
    ["en", "tamano", "x", "0 B"],
    ["en", "tamano", 999, "999 B"],
    ["en", "tamano", 1_500, "1.5 kB"],
    ["en", "tamano", 2_500_000, "2.5 MB"],
    ["en", "tamano", 250_000_000, "250 MB"],
    ["es", "tamano", 1_250_000_000, "1,25 GB"],
    ["en", "tamano", 3_000_000_000_000, "3.00 TB"],
    ["en", "velocidad", 42_500_000, "43 MB/s"],
    ["es", "velocidad", 800, "800 B/s"],
    ["en", "entero", 1204, "1,204"],
  ];
  for (const [idioma, fn, n, esperado] of casos) {
    assert.ok(formatos.includes(fn));
    assert.equal(plano(await llamar("formato.js", fn, idioma, n)), esperado, `${fn}(${idioma}, ${n})`);
  }
});

test("huge sizes stay short", async () => {
  for (const idioma of ["es", "en"]) {
    for (const n of [1e20, Number.MAX_VALUE]) {
      const s = await llamar("formato.js", "tamano", idioma, n);
      assert.ok(s.length < 24, s);
      assert.doesNotMatch(s, /NaN|Infinity|undefined/);
    }
  }
});

test("time left is rounded the way people say it", async () => {
  const casos = [
    ["en", 0.2, "1 s"],
    ["en", 42, "42 s"],
    ["en", 61, "2 min"],
    ["es", 3599, "60 min"],
    ["en", 3 * 3600 + 20 * 60 + 5, "3 h 20 min"],
    ["en", 2 * 86400, "more than a day"],
    ["es", 2 * 86400, "más de un día"],
    ["en", -1, null],
    ["en", NaN, null],
    ["en", undefined, null],
  ];
  for (const [idioma, s, esperado] of casos) assert.equal(await duracion(idioma, s), esperado, `${s}`);
});

test("where a run stands on the release on disk: what is in place, what is left, its percentage", async () => {
  // An update of a 12 MB release that fetches 2.1 MB: the 9.9 MB in place count as in place.
  const update = { total: 12_000_000, porBajar: 2_100_000 };
  const casos = [
    [{ ...update, hecho: 9_900_000 }, { tamano: 12_000_000, quedan: 2_100_000, bajado: 9_900_000, pct: 82 }],
    [{ ...update, hecho: 10_950_000 }, { tamano: 12_000_000, quedan: 1_050_000, bajado: 10_950_000, pct: 91 }],
    [{ ...update, hecho: 12_000_000 }, { tamano: 12_000_000, quedan: 0, bajado: 12_000_000, pct: 100 }],
    // Bytes thrown away (a partial file of wrong bytes) make the figures go down: they say what is on disk.
    [{ ...update, hecho: 5_000_000 }, { tamano: 12_000_000, quedan: 7_000_000, bajado: 5_000_000, pct: 41 }],
    // Never more in place than the release.
    [{ ...update, hecho: 13_000_000 }, { tamano: 12_000_000, quedan: 0, bajado: 12_000_000, pct: 100 }],
    // Before the download is planned the figures are already the release's.
    [{ total: 12_000_000, porBajar: -1, hecho: 9_900_000 }, { tamano: 12_000_000, quedan: 2_100_000, bajado: 9_900_000, pct: 82 }],
    [{ total: 12_000_000, porBajar: null, hecho: null }, { tamano: 12_000_000, quedan: 12_000_000, bajado: 0, pct: 0 }],
    // Without the release's size there are no figures.
    [{ total: 0, porBajar: 0, hecho: 0 }, null],
    [{ porBajar: 2_100_000, hecho: 0 }, null],
    [null, null],
  ];
  for (const [p, esperado] of casos) assert.deepEqual(await llamar("formato.js", "descarga", p), esperado, JSON.stringify(p));
});

test("only http and https addresses count as web addresses", async () => {
  const casos = [
    ["https://brimharrow.example.org/notas", true],
    ["HTTP://brimharrow.example.org", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["brimharrow://lanzador/index.html", false],
    ["data:text/html,hola", false],
    ["https://", false],
    [" https://brimharrow.example.org", false],
    ["", false],
    [42, false],
  ];
  for (const [url, si] of casos) assert.equal(await llamar("formato.js", "web", url), si ? url : null, String(url));
});

test("a note line is cut into text and the web addresses in it", async () => {
  const casos = [
    ["Nuevo mapa", [{ texto: "Nuevo mapa" }]],
    ["Guía: https://brimharrow.example.org/guia.", [{ texto: "Guía: " }, { url: "https://brimharrow.example.org/guia" }, { texto: "." }]],
    [
      "(ver https://a.example/x) y http://b.example/y?z=1#w",
      [{ texto: "(ver " }, { url: "https://a.example/x" }, { texto: ") y " }, { url: "http://b.example/y?z=1#w" }],
    ],
    ["https://es.wikipedia.org/wiki/Brimharrow_(juego)", [{ url: "https://es.wikipedia.org/wiki/Brimharrow_(juego)" }]],
    ["javascript:alert(1) y ftp://x.example", [{ texto: "javascript:alert(1) y ftp://x.example" }]],
    ["https://", [{ texto: "https://" }]],
  ];
  for (const [linea, esperado] of casos) assert.deepEqual(await llamar("formato.js", "conEnlaces", linea), esperado, linea);
});

test("percentage is clamped and unknown without a total", async () => {
  const casos = [
    [0, 100, 0],
    [50, 200, 25],
    [199, 200, 99],
    [300, 200, 100],
    [-5, 200, 0],
    [5, 0, null],
    [5, -1, null],
    [5, undefined, null],
  ];
  for (const [hecho, total, esperado] of casos) assert.equal(await porcentaje(hecho, total), esperado, `${hecho}/${total}`);
});

test("both languages have the same texts, none empty, with the same fillers", async () => {
  const textos = await p.page.evaluate(async () => (await import("./textos.js")).textos);
  const es = Object.keys(textos.es).sort();
  const en = Object.keys(textos.en).sort();
  assert.deepEqual(en, es);
  const huecos = (s) => (s.match(/\{\w+\}/g) ?? []).sort().join();
  for (const clave of es) {
    for (const idioma of ["es", "en"]) assert.ok(textos[idioma][clave].trim() !== "", `${idioma}.${clave}`);
    assert.equal(huecos(textos.en[clave]), huecos(textos.es[clave]), clave);
  }
});

test("texto fills values and falls back to the key for an unknown one", async () => {
  assert.equal(await texto("en", "novedadesDe", { version: "1.2" }), "What's new in 1.2");
  assert.equal(await texto("xx", "jugar"), "Jugar");
  assert.equal(await texto("en", "no-existe"), "no-existe");
});

test("every text the markup names exists in both tables", async () => {
  const textos = await p.page.evaluate(async () => (await import("./textos.js")).textos);
  const claves = await p.page.evaluate(() => [
    ...[...document.querySelectorAll("[data-t]")].map((e) => e.dataset.t),
    ...[...document.querySelectorAll("[data-t-aria]")].map((e) => e.dataset.tAria),
  ]);
  assert.ok(claves.length > 0);
  for (const clave of claves) for (const idioma of ["es", "en"]) assert.ok(clave in textos[idioma], `${idioma}.${clave}`);
  // The markup file itself holds no words in its body: all of them come from the tables.
  const sueltas = await p.page.evaluate(async () => {
    const fuente = await (await fetch("index.html")).text();
    const doc = new DOMParser().parseFromString(fuente, "text/html");
    const caminante = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    const fuera = [];
    for (let n = caminante.nextNode(); n; n = caminante.nextNode()) if (n.textContent.trim()) fuera.push(n.textContent.trim());
    const etiquetas = [...doc.querySelectorAll("[aria-label], [title], [placeholder], [alt]")].map((e) => e.outerHTML);
    return [...fuera, ...etiquetas];
  });
  assert.deepEqual(sueltas, []);
});

test("every text is used: named by the markup, written whole in a module, or built from a prefix", async () => {
  const { textos, compuestas } = await p.page.evaluate(async () => {
    const m = await import("./textos.js");
    return { textos: m.textos, compuestas: m.compuestas };
  });
  const marcado = new Set(
    await p.page.evaluate(() => [
      ...[...document.querySelectorAll("[data-t]")].map((e) => e.dataset.t),
      ...[...document.querySelectorAll("[data-t-aria]")].map((e) => e.dataset.tAria),
    ]),
  );
  // The tables themselves are left out: there a key is a name, and a text may read like a key.
  const fuentes = readdirSync(ui)
    .filter((f) => f.endsWith(".js") && f !== "textos.js")
    .map((f) => readFileSync(path.join(ui, f), "utf8"));
  assert.ok(fuentes.length > 1);
  const escrita = (clave) => fuentes.some((f) => ['"', "'", "`"].some((q) => f.includes(q + clave + q)));
  const construidas = new Set(Object.entries(compuestas).flatMap(([prefijo, valores]) => valores.map((v) => `${prefijo}_${v}`)));
  // A built key without its text would show the key itself.
  for (const clave of construidas) for (const idioma of ["es", "en"]) assert.ok(Object.hasOwn(textos[idioma], clave), `${idioma}.${clave}`);
  const sinUso = Object.keys(textos.es).filter((clave) => !marcado.has(clave) && !construidas.has(clave) && !escrita(clave));
  assert.deepEqual(sinUso, []);
});
