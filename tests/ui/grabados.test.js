// The messages the launcher's controller sent, as recorded, drawn from their own fields: a field the
// launcher renames or stops sending fails here, while the other tests override the figures they read.

import { test } from "node:test";
import assert from "node:assert/strict";
import { banco, grabados } from "./apoyo.js";

const b = banco();

// `fn(idioma, ...args)` of the page module `modulo`, in the language the page shows.
function enLaPagina(p, modulo, fn, ...args) {
  return p.page.evaluate(
    async ([modulo, fn, args]) => (await import(`./${modulo}`))[fn](document.documentElement.lang, ...args),
    [modulo, fn, args],
  );
}
const texto = (p, clave, valores) => enLaPagina(p, "textos.js", "texto", clave, valores);
const formato = (p, fn, n) => enLaPagina(p, "formato.js", fn, n);

async function principalConSesion(p) {
  await p.mensaje(grabados.estadoPrincipal);
  await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-1", falta_2fa: false });
}

async function paraGoogle(p) {
  await p.mensaje(grabados.estadoPrincipal);
  await p.responder("/api/sesion", 200, { conectado: false });
  await p.page.click("#b-google");
}

// The progress screen's title for each order the launcher names.
const titulos = { instalar: "progresoInstalar", actualizar: "progresoActualizar", reparar: "progresoReparar", mover: "progresoMover" };

// Each situation: the fields the page reads from it (a value equal to the page's default would
// draw the same without them), how the page gets there, and what the recorded message `m` shows.
const estado = ["idioma", "ruta", "libre", "parcial", "instalado", "version", "nueva", "inicio", "total", "necesita", "limite", "espejo"];
const casos = {
  estadoInstalar: {
    lee: [...estado, "pantalla"],
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-instalar"));
      assert.equal(await p.page.getAttribute("html", "lang"), m.idioma);
      assert.equal(await p.texto("#i-ruta"), m.ruta);
      assert.equal(await p.texto("#i-version"), m.nueva);
      for (const [id, campo] of [["#i-libre", "libre"], ["#i-necesita", "necesita"], ["#i-tamano", "total"]]) {
        assert.equal(await p.texto(id), await formato(p, "tamano", m[campo]), campo);
      }
      // The recorded release fits: Install answers.
      assert.equal(await p.page.getAttribute("#b-instalar", "aria-disabled"), "false");
    },
  },
  estadoPrincipal: {
    lee: [...estado, "pantalla", "juego"],
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-principal"));
      assert.equal(await p.texto("#p-version"), m.version);
      assert.equal(await p.page.getAttribute("#p-estado", "data-juego"), m.juego);
    },
  },
  estadoSinRed: {
    lee: ["juego"],
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-principal"));
      assert.equal(await p.page.getAttribute("#p-estado", "data-juego"), m.juego);
      assert.equal(await p.texto("#b-jugar-texto"), await texto(p, "jugarSinRed"));
    },
  },
  progreso: {
    lee: ["modo", "hecho", "total", "vel", "resta", "archivos", "totalArchivos", "pausado", "porBajar", "orden"],
    antes: (p) => p.mensaje(grabados.estadoInstalar),
    comprobar: async (p, m) => {
      // A figure the launcher does not know yet (negative, or a total of 0) reads as being calculated.
      const sabida = (n) => typeof n === "number" && n >= 0;
      const calculando = await texto(p, "calculando");
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.texto("#progreso-titulo"), await texto(p, titulos[m.orden]));
      assert.equal(await p.texto("#g-fase"), await texto(p, "fase_" + m.modo));
      // The bar and "still to download" are the release's on the disk, as on the waiting screen.
      const quedan = m.total > 0 ? m.total - Math.min(m.total, Math.max(0, m.hecho)) : null;
      const pct = quedan === null ? null : Math.floor(((m.total - quedan) / m.total) * 100);
      assert.equal(await p.page.getAttribute("#g-barra", "aria-valuenow"), pct === null ? null : String(pct));
      const datos = await p.texto("#g-datos");
      if (quedan === null) assert.equal(datos, calculando);
      else for (const n of [m.total - quedan, m.total]) assert.ok(datos.includes(await formato(p, "tamano", n)), datos);
      const archivos = await p.texto("#g-archivos");
      for (const n of m.totalArchivos > 0 ? [m.archivos, m.totalArchivos] : [m.archivos]) {
        assert.ok(archivos.includes(await formato(p, "entero", n)), archivos);
      }
      const vel = sabida(m.vel) ? await formato(p, "velocidad", m.vel) : calculando;
      assert.equal(await p.texto("#g-vel"), m.pausado ? "–" : vel);
      const resta = (await formato(p, "duracion", m.resta)) ?? calculando;
      assert.equal(await p.texto("#g-resta"), m.pausado ? await texto(p, "enPausa") : resta);
      assert.equal(await p.texto("#g-porbajar"), quedan === null ? calculando : await formato(p, "tamano", quedan));
      assert.equal(await p.page.getAttribute("#b-pausa", "aria-pressed"), String(m.pausado));
    },
  },
  espera: {
    lee: ["segundos", "detalle", "orden"],
    antes: async (p) => {
      await p.pararReloj();
      await p.mensaje(grabados.estadoInstalar);
      await p.mensaje(grabados.progreso);
    },
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-espera"));
      assert.equal(await p.visible("#v-progreso"), false);
      const tiempo = await texto(p, "segundos", { s: m.segundos });
      assert.equal(await p.texto("#w-cuenta"), await texto(p, "esperaCuenta", { tiempo }));
      assert.equal(await p.texto("#w-detalle"), m.detalle);
      assert.ok(await p.visible("#w-ver-detalle"));
      assert.equal(await p.texto("#espera-titulo"), await texto(p, titulos[m.orden]), "titled by the order that waits");
      // What the recorded progress had in place is shown as kept.
      const { hecho, total } = grabados.progreso;
      const valores = { hecho: await formato(p, "tamano", hecho), total: await formato(p, "tamano", total) };
      assert.equal(await p.texto("#w-conservado"), await texto(p, "conservadoDe", valores));
      assert.equal(await p.page.getAttribute("#b-reintentar-ya", "aria-disabled"), "false");
    },
  },
  novedades: {
    lee: ["version", "es", "en"],
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    comprobar: async (p, m) => {
      const idioma = await p.page.getAttribute("html", "lang");
      assert.deepEqual(await p.page.locator("#notas-lista li").allInnerTexts(), m[idioma]);
      assert.equal(await p.texto("#notas-titulo"), await texto(p, "novedadesDe", { version: m.version }));
    },
  },
  estadoActualizando: {
    lee: ["orden", "motivo", "esperando"],
    antes: (p) => p.mensaje({ ...grabados.estadoPrincipal, juego: "consultando" }),
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-progreso"));
      assert.equal(await p.texto("#progreso-titulo"), await texto(p, "progresoActualizar"));
      assert.equal(m.esperando, false);
    },
  },
  estadoEsperando: {
    lee: ["orden", "esperando"],
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-espera"));
      assert.equal(m.orden, "reparar", "the recorded wait is a repair's");
      assert.equal(await p.texto("#espera-titulo"), await texto(p, "progresoReparar"));
      assert.equal(await p.texto("#w-cuenta"), await texto(p, "esperaPronto"));
    },
  },
  errorRed: { lee: ["clave", "detalle"], antes: (p) => p.mensaje(grabados.estadoInstalar), comprobar: (p, m) => comprobarError(p, m) },
  errorEnUso: {
    lee: ["clave", "detalle", "enUso"],
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-error"));
      assert.equal(await p.texto("#error-titulo"), await texto(p, "errorTituloEnUso"));
      assert.equal(await p.texto("#e-texto"), await texto(p, "error_enUso"));
      assert.equal(await p.texto("#e-detalle"), m.detalle);
    },
  },
  errorAbierto: { lee: ["clave", "detalle"], antes: principalConSesion, comprobar: (p, m) => comprobarError(p, m) },
  errorFirma: {
    lee: ["clave", "detalle"],
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    comprobar: async (p, m) => {
      await comprobarError(p, m);
      assert.equal(await p.texto("#error-titulo"), await texto(p, "errorTituloFirma"));
    },
  },
  errorCaducada: {
    lee: ["clave", "detalle", "caducada"],
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#v-error"));
      assert.equal(await p.texto("#error-titulo"), await texto(p, "errorTituloCaducada"));
      assert.equal(await p.texto("#e-texto"), await texto(p, "error_caducada"));
      assert.equal(await p.texto("#e-detalle"), m.detalle);
    },
  },
  errorEspacio: {
    lee: ["clave"],
    antes: (p) => p.mensaje(grabados.estadoInstalar),
    comprobar: async (p) => {
      const e = grabados.estadoInstalar;
      const valores = { necesita: await formato(p, "tamano", e.necesita), libre: await formato(p, "tamano", e.libre) };
      assert.equal(await p.texto("#e-texto"), await texto(p, "error_espacio", valores));
      assert.equal(await p.texto("#error-titulo"), await texto(p, "errorTituloEspacio"));
      assert.ok(await p.visible("#b-error-carpeta"));
    },
  },
  avisoReparado: {
    lee: ["clave"],
    antes: principalConSesion,
    comprobar: async (p) => {
      assert.ok(await p.visible("#aviso"));
      assert.equal(await p.texto("#aviso-texto"), await texto(p, "reparado"));
    },
  },
  apiSesion: {
    lee: ["id", "estado", "d"],
    // The recorded answer, given the id of the page's own request.
    antes: (p) => p.mensaje(grabados.estadoPrincipal),
    mensaje: async (p, m) => ({ ...m, id: (await p.peticion("/api/sesion")).id }),
    comprobar: async (p, m) => {
      assert.equal(m.d.conectado, false, "the recorded session is a signed-out one");
      assert.ok(await p.visible("#f-entrar"));
    },
  },
  jugarSesion: {
    lee: ["r"],
    antes: async (p) => {
      await principalConSesion(p);
      await p.page.click("#b-jugar");
    },
    comprobar: async (p, m) => {
      assert.equal(await p.texto("#p-motivo"), await texto(p, "jugar_" + m.r));
      assert.equal(await p.page.getAttribute("#b-jugar", "aria-disabled"), "false");
    },
  },
  googleCancelado: {
    lee: ["ok", "motivo"],
    antes: paraGoogle,
    comprobar: async (p, m) => {
      assert.ok(await p.visible("#f-entrar"));
      assert.equal(await p.texto("#c-mensaje"), await texto(p, "google_" + m.motivo));
    },
  },
  googleOk: {
    lee: ["ok", "codigo", "verificador", "vuelta"],
    antes: paraGoogle,
    comprobar: async (p, m) => {
      const pedida = await p.peticion("/api/entrar/google");
      assert.deepEqual(pedida.cuerpo, { codigo: m.codigo, verificador: m.verificador, vuelta: m.vuelta });
    },
  },
};

async function comprobarError(p, m) {
  assert.ok(await p.visible("#v-error"));
  assert.equal(await p.texto("#e-texto"), await texto(p, "error_" + m.clave));
  if (m.detalle.trim()) {
    assert.equal(await p.texto("#e-detalle"), m.detalle);
    assert.ok(await p.visible("#e-ver-detalle"));
  } else {
    assert.equal(await p.visible("#e-detalles"), false);
  }
}

for (const [nombre, c] of Object.entries(casos)) {
  test(`recorded ${nombre} is drawn from its own fields`, async () => {
    const faltan = c.lee.filter((campo) => !Object.hasOwn(grabados[nombre], campo));
    assert.deepEqual(faltan, [], `fields of ${nombre} the page reads`);
    const p = await b.nav.abrir(b.srv.url);
    try {
      await c.antes?.(p);
      const m = c.mensaje ? await c.mensaje(p, grabados[nombre]) : grabados[nombre];
      await p.mensaje(m);
      await c.comprobar(p, m);
      assert.deepEqual(p.fallos, []);
    } finally {
      await p.cerrar();
    }
  });
}
