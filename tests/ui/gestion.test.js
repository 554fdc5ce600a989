// Managing the install on the page: the space the game takes, uninstalling after a question that
// names the folder and the size, and another folder chosen with a game installed.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, paginaEn } from "./apoyo.js";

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

const textos = {
  es: {
    ocupa: "El juego ocupa 1,25 GB en ~/Juegos/Brimharrow.",
    pregunta: "¿Desinstalar Brimharrow? Se borrará la carpeta del juego en ~/Juegos/Brimharrow y se liberarán 1,25 GB. Tus ajustes y tu sesión se conservan.",
    desinstalado: "Brimharrow se ha desinstalado: se han liberado 1,25 GB.",
    eleccion: "¿Mover el juego a ~/otra/Brimharrow, o empezar allí una instalación nueva?",
    eleccionConJuego: "En ~/otra/Brimharrow ya hay un juego: puedes usarlo, o elegir otra carpeta para mover allí el tuyo.",
    noMudar: {
      dentro: "El juego no se puede mover a ~/otra/Brimharrow: está dentro de su carpeta actual. ¿Empezar allí una instalación nueva?",
      noVacia: "El juego no se puede mover a ~/otra/Brimharrow: esa carpeta no está vacía. Elige una carpeta vacía, o empieza allí una instalación nueva.",
      espacio: "El juego no cabe en ~/otra/Brimharrow: hacen falta 1,25 GB y solo hay 300 MB libres. Libera espacio o elige otra carpeta.",
      raro: "El juego no se puede mover a ~/otra/Brimharrow. ¿Empezar allí una instalación nueva?",
    },
    usar: "Instalar de nuevo allí",
    usarElDeAhi: "Usar el juego que hay allí",
    moviendo: "Moviendo Brimharrow",
    copiando: "Copiando los archivos del juego",
    quedan: "600 kB",
    mudado: "El juego está ahora en ~/otra/Brimharrow.",
    noMudado: "El traslado se interrumpió y no llegó a terminar: el juego sigue en ~/Juegos/Brimharrow.",
    ocupaFicha: "300 MB",
  },
  en: {
    ocupa: "The game takes 1.25 GB in ~/Juegos/Brimharrow.",
    pregunta: "Uninstall Brimharrow? The game folder in ~/Juegos/Brimharrow will be deleted, freeing 1.25 GB. Your settings and your session are kept.",
    desinstalado: "Brimharrow was uninstalled: 1.25 GB freed.",
    eleccion: "Move the game to ~/otra/Brimharrow, or start a new install there?",
    eleccionConJuego: "There is a game in ~/otra/Brimharrow already: you can use it, or choose another folder to move yours to.",
    noMudar: {
      dentro: "The game cannot move to ~/otra/Brimharrow: it is inside the game's current folder. Start a new install there?",
      noVacia: "The game cannot move to ~/otra/Brimharrow: that folder is not empty. Choose an empty folder, or start a new install there.",
      espacio: "The game does not fit in ~/otra/Brimharrow: it needs 1.25 GB and only 300 MB are free. Free up space or choose another folder.",
      raro: "The game cannot move to ~/otra/Brimharrow. Start a new install there?",
    },
    usar: "Install again there",
    usarElDeAhi: "Use the game already there",
    moviendo: "Moving Brimharrow",
    copiando: "Copying the game's files",
    quedan: "600 kB",
    mudado: "The game is now in ~/otra/Brimharrow.",
    noMudado: "The move was interrupted before it finished: the game is still in ~/Juegos/Brimharrow.",
    ocupaFicha: "300 MB",
  },
};

for (const idioma of ["es", "en"]) {
  const x = textos[idioma];
  const principal = { ...estados.principal, idioma, ruta: "~/Juegos/Brimharrow", ocupa: 1_250_000_000 };

  describe(`managing the install (${idioma})`, () => {
    test("the settings say what the game takes; uninstall asks first, naming the folder and the size", () =>
      conPagina(principal, async (p) => {
        await p.page.click("#b-ajustes");
        assert.equal(await p.texto("#a-ocupa"), x.ocupa);
        assert.equal(await p.visible("#a-confirmar"), false);
        await p.page.click("#b-desinstalar");
        assert.equal(await p.texto("#a-confirmar-texto"), x.pregunta);
        // No: nothing is sent, the question goes.
        await p.page.click("#b-desinstalar-no");
        assert.equal(await p.visible("#a-confirmar"), false);
        assert.deepEqual(await p.ordenesSinApi(), []);
        await p.page.click("#b-desinstalar");
        await p.page.click("#b-desinstalar-si");
        assert.deepEqual((await p.ordenesSinApi()).map((o) => o.a), ["desinstalar"]);
        assert.equal(await p.visible("#d-ajustes"), false);
        // The launcher's answer: the install screen and the space freed.
        await p.mensajes({ ...estados.instalar, idioma, pantalla: "instalar" }, { t: "aviso", clave: "desinstalado", bytes: 1_250_000_000 });
        assert.ok(await p.visible("#v-instalar"));
        assert.equal(await p.texto("#aviso-texto"), x.desinstalado);
        assert.equal(await p.visible("#i-ocupa-fila"), false, "nothing is left to take space");
      }));

    test("move and uninstall wait while the launcher works, and need a game folder", async () => {
      await conPagina({ ...principal, juego: "trabajando" }, async (p) => {
        await p.page.click("#b-ajustes");
        assert.ok(await p.page.isDisabled("#b-desinstalar"));
        assert.ok(await p.page.isDisabled("#b-mover"));
      });
      await conPagina({ ...estados.instalar, idioma }, async (p) => {
        await p.page.click("#b-ajustes");
        assert.ok(await p.page.isDisabled("#b-desinstalar"));
        assert.equal(await p.visible("#a-ocupa"), false);
      });
    });

    test("a partial install shows on the install screen what it takes already", () =>
      conPagina({ ...estados.instalar, idioma, parcial: true, ocupa: 300_000_000 }, async (p) => {
        assert.ok(await p.visible("#i-ocupa-fila"));
        assert.equal(await p.texto("#i-ocupa"), x.ocupaFicha);
      }));

    test("another folder: move the game there, with progress as an install's, and where it is now", () =>
      conPagina(principal, async (p) => {
        await p.mensajes({ t: "eleccion", ruta: "~/otra/Brimharrow", juego: false });
        assert.equal(await p.texto("#eleccion-texto"), x.eleccion);
        assert.equal(await p.page.$eval("#eleccion", (el) => el.classList.contains("malo")), false);
        assert.equal(await p.texto("#b-usar"), x.usar);
        await p.page.click("#b-mudar");
        assert.equal(await p.visible("#eleccion"), false);
        assert.equal(await p.texto("#progreso-titulo"), x.moviendo);
        await p.mensajes({ t: "progreso", orden: "mover", modo: "reusa", hecho: 400_000, total: 1_000_000, vel: 100, resta: 6, archivos: 1, totalArchivos: 3, pausado: false, porBajar: -1 });
        // What a move brings is the whole game: the figures count the copy, and there is no pause.
        assert.equal(await p.texto("#progreso-titulo"), x.moviendo);
        assert.equal(await p.texto("#g-fase"), x.copiando);
        assert.equal(await p.texto("#g-porcentaje"), "40 %");
        assert.equal(await p.texto("#g-porbajar"), x.quedan);
        assert.equal(await p.visible("#b-pausa"), false);
        await p.mensajes(
          { ...principal, ruta: "~/otra/Brimharrow", pantalla: "principal", juego: "listo" },
          { t: "aviso", clave: "mudado", ruta: "~/otra/Brimharrow" },
        );
        assert.ok(await p.visible("#v-principal"));
        assert.equal(await p.texto("#aviso-texto"), x.mudado);
      }));

    test("another folder that holds a game: it can be used, not moved onto", () =>
      conPagina(principal, async (p) => {
        await p.mensajes({ t: "eleccion", ruta: "~/otra/Brimharrow", juego: true });
        assert.equal(await p.texto("#eleccion-texto"), x.eleccionConJuego);
        assert.ok(await p.page.isDisabled("#b-mudar"));
        assert.equal(await p.texto("#b-usar"), x.usarElDeAhi);
        await p.page.click("#b-eleccion-no");
        assert.equal(await p.visible("#eleccion"), false);
        assert.deepEqual(await p.ordenesSinApi(), []);
      }));

    test("another folder the game cannot move to: the reason, Move disabled, a new install still offered", () =>
      conPagina(principal, async (p) => {
        const casos = [
          [{ motivo: "dentro" }, x.noMudar.dentro],
          [{ motivo: "noVacia" }, x.noMudar.noVacia],
          [{ motivo: "espacio", necesita: 1_250_000_000, libre: 300_000_000 }, x.noMudar.espacio],
          // No figures to quote, or a reason this page does not know: still refused, in general words.
          [{ motivo: "espacio" }, x.noMudar.raro],
          [{ motivo: "algoNuevo" }, x.noMudar.raro],
        ];
        for (const [extra, esperado] of casos) {
          await p.mensajes({ t: "eleccion", ruta: "~/otra/Brimharrow", juego: false, ...extra });
          assert.equal(await p.texto("#eleccion-texto"), esperado, JSON.stringify(extra));
          assert.ok(await p.page.isDisabled("#b-mudar"));
          assert.ok(await p.page.$eval("#eleccion", (el) => el.classList.contains("malo")));
          assert.equal(await p.page.isDisabled("#b-usar"), false);
          assert.equal(await p.texto("#b-usar"), x.usar);
        }
        await p.page.click("#b-eleccion-no");
        assert.deepEqual(await p.ordenesSinApi(), []);
      }));

    test("a move cut short is reported at start, finished or rolled back", () =>
      conPagina(principal, async (p) => {
        await p.mensajes({ t: "aviso", clave: "noMudado", ruta: "~/Juegos/Brimharrow" });
        assert.equal(await p.texto("#aviso-texto"), x.noMudado);
      }));
  });
}

// What the desktop could not do is said: the game folder nothing showed, the sign-in address no
// browser opened (there to copy).
for (const idioma of ["es", "en"]) {
  const x = {
    es: { abrir: "No se pudo abrir el gestor de archivos. El juego está en ~/Juegos/Brimharrow.", copia: "No se pudo abrir el navegador. Copia esta dirección y ábrela en él:" },
    en: { abrir: "The file manager could not be opened. The game is in ~/Juegos/Brimharrow.", copia: "The browser could not be opened. Copy this address and open it there:" },
  }[idioma];
  describe(`the desktop could not (${idioma})`, () => {
    test("show the game folder", () =>
      conPagina({ ...estados.principal, idioma, ruta: "~/Juegos/Brimharrow" }, async (p) => {
        await p.page.click("#b-ajustes");
        await p.page.click("#b-abrir");
        await p.mensajes({ t: "abrir", ok: false });
        assert.equal(await p.texto("#a-abrir-nota"), x.abrir);
      }));

    test("open the browser for Google: the address is there to copy", () =>
      conPagina({ ...estados.principal, idioma }, async (p) => {
        await p.page.click("#b-google");
        assert.equal(await p.visible("#c-google-url"), false);
        const url = "https://accounts.google.com/o/oauth2/v2/auth?client_id=x&state=y";
        await p.mensajes({ t: "navegador", url });
        assert.equal(await p.texto("#c-google-url-nota"), x.copia);
        assert.equal(await p.page.inputValue("#c-google-url"), url);
        // Not a web address: nothing to copy.
        await p.mensajes({ t: "navegador", url: "file:///etc/passwd" });
        assert.equal(await p.page.inputValue("#c-google-url"), url);
      }));
  });
}
