// What a run that mends files says: its title when the launcher starts one by itself for files gone
// behind its back, and how many files a repair put back.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, paginaEn, progreso } from "./apoyo.js";

const b = banco();

const textos = {
  es: {
    reparando: "Reparando Brimharrow",
    actualizando: "Actualizando Brimharrow",
    ninguno: "Reparación terminada: todos los archivos están comprobados y en orden.",
    uno: "Reparación terminada: un archivo estaba dañado o faltaba, y se ha repuesto.",
    tres: "Reparación terminada: 3 archivos estaban dañados o faltaban, y se han repuesto.",
  },
  en: {
    reparando: "Repairing Brimharrow",
    actualizando: "Updating Brimharrow",
    ninguno: "Repair finished: every file has been checked and is in order.",
    uno: "Repair finished: one file was damaged or missing, and has been restored.",
    tres: "Repair finished: 3 files were damaged or missing, and have been restored.",
  },
};

async function conPagina(estado, fn) {
  const p = await paginaEn(b.nav, b.srv.url, estado);
  try {
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

for (const idioma of ["es", "en"]) {
  const x = textos[idioma];
  describe(`mending (${idioma})`, () => {
    test("a run the launcher starts is titled as it names it", async () => {
      // Named by its progress, or by the report that starts it (and then by nothing else).
      const casos = [
        { informe: {}, orden: "reparar", titulo: x.reparando },
        { informe: {}, orden: "actualizar", titulo: x.actualizando },
        { informe: { orden: "reparar", motivo: "lanzador", esperando: false }, orden: undefined, titulo: x.reparando },
        { informe: { orden: "actualizar", motivo: "lanzador", esperando: false }, orden: undefined, titulo: x.actualizando },
      ];
      for (const c of casos) {
        await conPagina({ ...estados.principal, idioma, juego: "trabajando", ...c.informe }, async (p) => {
          await p.mensajes({ ...progreso, orden: c.orden });
          assert.equal(await p.texto("#progreso-titulo"), c.titulo, JSON.stringify(c));
        });
      }
    });

    test("a repair says how many files it put back", async () => {
      const casos = [
        { archivos: 0, texto: x.ninguno },
        { archivos: undefined, texto: x.ninguno },
        { archivos: 1, texto: x.uno },
        { archivos: 3, texto: x.tres },
      ];
      for (const c of casos) {
        await conPagina({ ...estados.principal, idioma }, async (p) => {
          await p.mensajes({ t: "aviso", clave: "reparado", archivos: c.archivos });
          assert.equal(await p.texto("#aviso-texto"), c.texto, String(c.archivos));
        });
      }
    });
  });
}
