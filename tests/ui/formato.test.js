// The page's number formatting and text tables, without a browser.

import { test } from "node:test";
import assert from "node:assert/strict";
import { cadenas, cifra, duracion, entero, gb, porcentaje, tamano, velocidad } from "../../resources/ui/formato.js";
import { textos, texto } from "../../resources/ui/textos.js";

// Intl puts a narrow or plain no-break space in some numbers; compare with plain spaces.
const plano = (s) => s.replace(/[\u00a0\u202f]/g, " ");

test("cifra keeps finite non-negative numbers only", () => {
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
  for (const [entrada, esperado] of casos) assert.equal(cifra(entrada), esperado, String(entrada));
});

test("cadenas keeps only non-empty texts of a list", () => {
  assert.deepEqual(cadenas(["a", 1, null, "", "  ", "b", { x: 1 }]), ["a", "b"]);
  assert.deepEqual(cadenas("a"), []);
  assert.deepEqual(cadenas(undefined), []);
});

test("sizes are decimal and follow the language", () => {
  const casos = [
    ["es", gb, 5_300_000_000, "5,30 GB"],
    ["en", gb, 5_300_000_000, "5.30 GB"],
    ["en", gb, 0, "0.00 GB"],
    ["en", gb, -5, "0.00 GB"],
    ["en", gb, "x", "0.00 GB"],
    ["en", tamano, 999, "999 B"],
    ["en", tamano, 1_500, "1.5 kB"],
    ["en", tamano, 2_500_000, "2.5 MB"],
    ["en", tamano, 250_000_000, "250 MB"],
    ["es", tamano, 1_250_000_000, "1,25 GB"],
    ["en", tamano, 3_000_000_000_000, "3.00 TB"],
    ["en", velocidad, 42_500_000, "43 MB/s"],
    ["es", velocidad, 800, "800 B/s"],
    ["en", entero, 1204, "1,204"],
  ];
  for (const [idioma, fn, n, esperado] of casos) assert.equal(plano(fn(idioma, n)), esperado, `${fn.name}(${idioma}, ${n})`);
});

test("huge sizes stay short", () => {
  for (const idioma of ["es", "en"]) {
    for (const n of [1e20, Number.MAX_VALUE]) {
      const s = gb(idioma, n);
      assert.ok(s.length < 24, s);
      assert.doesNotMatch(s, /NaN|Infinity|undefined/);
    }
  }
});

test("time left is rounded the way people say it", () => {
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
  for (const [idioma, s, esperado] of casos) assert.equal(duracion(idioma, s), esperado, `${s}`);
});

test("percentage is clamped and unknown without a total", () => {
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
  for (const [hecho, total, esperado] of casos) assert.equal(porcentaje(hecho, total), esperado, `${hecho}/${total}`);
});

test("both languages have the same texts, none empty, with the same fillers", () => {
  const es = Object.keys(textos.es).sort();
  const en = Object.keys(textos.en).sort();
  assert.deepEqual(en, es);
  const huecos = (s) => (s.match(/\{\w+\}/g) ?? []).sort().join();
  for (const clave of es) {
    for (const idioma of ["es", "en"]) assert.ok(textos[idioma][clave].trim() !== "", `${idioma}.${clave}`);
    assert.equal(huecos(textos.en[clave]), huecos(textos.es[clave]), clave);
  }
});

test("texto fills values and falls back to the key for an unknown one", () => {
  assert.equal(texto("en", "novedadesDe", { version: "1.2" }), "What's new in 1.2");
  assert.equal(texto("xx", "jugar"), "Jugar");
  assert.equal(texto("en", "no-existe"), "no-existe");
});
