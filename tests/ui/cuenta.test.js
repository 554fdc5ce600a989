// The account panel: session on load, sign-in with and without a second factor, Google, sign-out,
// and the reasons the launcher gives for refusing to play.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados } from "./apoyo.js";

const b = banco();

async function conPagina(fn, estado = estados.principal) {
  const p = await b.nav.abrir(b.srv.url);
  try {
    await p.mensaje(estado);
    await fn(p);
    assert.deepEqual(p.fallos, []);
  } finally {
    await p.cerrar();
  }
}

const fases = ["#c-comprobando", "#c-sinservidor", "#f-entrar", "#c-google", "#f-codigo", "#c-dentro"];
async function faseVisible(p) {
  const visibles = [];
  for (const f of fases) if (await p.visible(f)) visibles.push(f);
  return visibles;
}

describe("session on load", () => {
  const casos = [
    { d: { conectado: true, cuenta: "jugador-1", correo: "prueba@brimharrow.test", falta_2fa: false }, fase: "#c-dentro" },
    { d: { conectado: true, cuenta: "jugador-2", correo: "dos@brimharrow.test", falta_2fa: true }, fase: "#f-codigo" },
    { d: { conectado: false }, fase: "#f-entrar" },
  ];
  for (const c of casos) {
    test(`${JSON.stringify(c.d)} shows ${c.fase}`, () =>
      conPagina(async (p) => {
        assert.deepEqual(await faseVisible(p), ["#c-comprobando"]);
        await p.responder("/api/sesion", 200, c.d);
        assert.deepEqual(await faseVisible(p), [c.fase]);
        if (c.fase === "#c-dentro") {
          assert.equal(await p.texto("#c-nombre"), "jugador-1");
          assert.equal(await p.texto("#c-correo-texto"), "prueba@brimharrow.test");
        }
      }));
  }

  test("an unreachable account server offers to check again", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 0, null);
      assert.deepEqual(await faseVisible(p), ["#c-sinservidor"]);
      assert.match(await p.texto("#c-mensaje"), /servidor de cuentas/);
      await p.vaciarOrdenes();
      await p.page.click("#b-sesion");
      const pedida = await p.peticion("/api/sesion");
      assert.equal(pedida.metodo, "GET");
      await p.responder("/api/sesion", 200, { conectado: false });
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
    }));

  test("a session check never answered gives up after the limit, and checking again shows and asks", async () => {
    const p = await b.nav.abrir(b.srv.url);
    try {
      // Before the first report: the request's timer must be one of the page clock's.
      await p.page.clock.install();
      await p.mensaje(estados.principal);
      await p.peticion("/api/sesion");
      assert.deepEqual(await faseVisible(p), ["#c-comprobando"]);
      await p.page.clock.runFor(31000);
      assert.deepEqual(await faseVisible(p), ["#c-sinservidor"]);
      assert.match(await p.texto("#c-mensaje"), /servidor de cuentas/);
      await p.vaciarOrdenes();
      await p.page.click("#b-sesion");
      assert.deepEqual(await faseVisible(p), ["#c-comprobando"]);
      assert.equal((await p.peticion("/api/sesion")).metodo, "GET");
      await p.responder("/api/sesion", 200, { conectado: false });
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
      assert.equal((await p.ordenes()).filter((o) => o.ruta === "/api/sesion").length, 1);
      assert.deepEqual(p.fallos, []);
    } finally {
      await p.cerrar();
    }
  });
});

describe("sign-in", () => {
  test("with e-mail and password, no second factor", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.fill("#c-correo", "  prueba@brimharrow.test ");
      await p.page.fill("#c-clave", "brimharrow-prueba");
      await p.page.click("#b-entrar");
      const pedida = await p.peticion("/api/entrar");
      assert.deepEqual(
        { a: pedida.a, idioma: pedida.idioma, metodo: pedida.metodo, cuerpo: pedida.cuerpo },
        { a: "api", idioma: "es", metodo: "POST", cuerpo: { correo: "prueba@brimharrow.test", clave: "brimharrow-prueba" } },
      );
      assert.equal(await p.texto("#b-entrar"), "Entrando…");
      assert.ok(await p.page.isDisabled("#b-entrar"));
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-1", falta_2fa: false });
      assert.deepEqual(await faseVisible(p), ["#c-dentro"]);
      assert.equal(await p.texto("#c-nombre"), "jugador-1");
      assert.equal(await p.page.inputValue("#c-clave"), "");
    }));

  test("with a second factor: a wrong code, then the right one", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.fill("#c-correo", "dos@brimharrow.test");
      await p.page.fill("#c-clave", "brimharrow-prueba");
      await p.page.press("#c-clave", "Enter");
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-2", falta_2fa: true });
      assert.deepEqual(await faseVisible(p), ["#f-codigo"]);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "c-codigo");
      await p.page.fill("#c-codigo", "111 111");
      await p.page.press("#c-codigo", "Enter");
      assert.deepEqual((await p.peticion("/api/entrar/codigo")).cuerpo, { codigo: "111111" });
      await p.responder("/api/entrar/codigo", 403, { ok: false, error: "codigo", falta_2fa: true });
      assert.deepEqual(await faseVisible(p), ["#f-codigo"]);
      assert.match(await p.texto("#c-mensaje"), /código no es correcto/);
      await p.page.fill("#c-codigo", "123456");
      await p.page.click("#b-codigo");
      await p.responder("/api/entrar/codigo", 200, { ok: true, cuenta: "jugador-2" });
      assert.deepEqual(await faseVisible(p), ["#c-dentro"]);
      assert.equal(await p.texto("#c-nombre"), "jugador-2");
      assert.equal(await p.visible("#c-mensaje"), false);
    }));

  test("a second factor whose session ended goes back to the sign-in form", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-2", falta_2fa: true });
      await p.page.fill("#c-codigo", "123456");
      await p.page.click("#b-codigo");
      await p.responder("/api/entrar/codigo", 401, { ok: false, error: "sesion" });
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
      assert.match(await p.texto("#c-mensaje"), /sesión ha caducado/);
    }));

  test("empty fields are asked for without a request", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.vaciarOrdenes();
      await p.page.click("#b-entrar");
      assert.match(await p.texto("#c-mensaje"), /Escribe tu correo y tu contraseña/);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "c-correo");
      await p.page.fill("#c-correo", "a@b.c");
      await p.page.click("#b-entrar");
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "c-clave");
      assert.deepEqual(await p.ordenes(), []);
    }));

  test("each refusal has its own message and the form stays usable", async () => {
    const casos = [
      [401, { ok: false, error: "credenciales" }, /correo o la contraseña no son correctos/],
      [429, { ok: false }, /Demasiados intentos/],
      [0, null, /No se puede contactar con el servidor de cuentas/],
      [500, { error: "interno" }, /No se puede contactar con el servidor de cuentas/],
      [503, null, /No se puede contactar con el servidor de cuentas/],
      [400, null, /no pudo enviar la petición/],
      [403, { ok: false, error: "csrf" }, /sesión segura ha caducado/],
      [302, null, /respondió algo inesperado/],
      [200, { ok: false }, /respondió algo inesperado/],
      [200, "texto", /respondió algo inesperado/],
    ];
    await conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      for (const [estado, d, mensaje] of casos) {
        await p.page.fill("#c-correo", "prueba@brimharrow.test");
        await p.page.fill("#c-clave", "mala");
        await p.page.click("#b-entrar");
        await p.responder("/api/entrar", estado, d);
        assert.deepEqual(await faseVisible(p), ["#f-entrar"], String(estado));
        assert.match(await p.texto("#c-mensaje"), mensaje, String(estado));
        assert.ok(await p.page.isEnabled("#b-entrar"), String(estado));
        assert.match(await p.texto("#anuncio"), mensaje, String(estado));
      }
    });
  });
  test("the same refusal twice is said twice, with the password ready to be typed again", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      const dichos = [];
      for (let i = 0; i < 2; i++) {
        await p.page.fill("#c-correo", "prueba@brimharrow.test");
        await p.page.fill("#c-clave", "mala");
        await p.page.click("#b-entrar");
        await p.responder("/api/entrar", 401, { ok: false, error: "credenciales" });
        dichos.push(await p.texto("#anuncio"));
        const seleccion = await p.page.$eval("#c-clave", (e) => [document.activeElement === e, e.selectionStart, e.selectionEnd]);
        assert.deepEqual(seleccion, [true, 0, 4]);
      }
      for (const d of dichos) assert.match(d, /no son correctos/);
      assert.notEqual(dichos[0], dichos[1]);
    }));
});

describe("google", () => {
  test("success: the page finishes the sign-in with the values it was given", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.click("#b-google");
      assert.deepEqual(await faseVisible(p), ["#c-google"]);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "b-google-no");
      await p.mensaje({ ...grabados.googleOk, codigo: "c-123", verificador: "v-456", vuelta: "http://127.0.0.1:5555" });
      const pedida = await p.peticion("/api/entrar/google");
      assert.equal(pedida.metodo, "POST");
      assert.equal(pedida.idioma, "es");
      assert.deepEqual(pedida.cuerpo, { codigo: "c-123", verificador: "v-456", vuelta: "http://127.0.0.1:5555" });
      await p.responder("/api/entrar/google", 200, { ok: true, cuenta: "jugador-google", falta_2fa: false });
      assert.deepEqual(await faseVisible(p), ["#c-dentro"]);
      assert.equal(await p.texto("#c-nombre"), "jugador-google");
    }));

  test("the account server refusing the Google code", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.click("#b-google");
      await p.mensaje(grabados.googleOk);
      await p.responder("/api/entrar/google", 400, { ok: false, error: "google" });
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
      assert.match(await p.texto("#c-mensaje"), /No se pudo completar la entrada con Google/);
    }));

  test("cancel from the page sends google_no and goes back to the form", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.click("#b-google");
      await p.vaciarOrdenes();
      await p.page.click("#b-google-no");
      assert.deepEqual(await p.ordenes(), [{ a: "google_no", idioma: "es" }]);
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
      assert.match(await p.texto("#c-mensaje"), /Has cancelado/);
      // The launcher's own "cancelled" answer that follows changes nothing more.
      await p.mensaje(grabados.googleCancelado);
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
    }));

  const motivos = [
    ["cancelado", /Has cancelado la entrada con Google/],
    ["error", /La entrada con Google no se pudo completar/],
    ["tiempo", /tardó demasiado/],
    ["raro", /La entrada con Google no se pudo completar/],
    [undefined, /La entrada con Google no se pudo completar/],
  ];
  for (const [motivo, mensaje] of motivos) {
    test(`the launcher ends Google sign-in: ${motivo}`, () =>
      conPagina(async (p) => {
        await p.responder("/api/sesion", 200, { conectado: false });
        await p.page.click("#b-google");
        await p.vaciarOrdenes();
        await p.mensaje({ ...grabados.googleCancelado, motivo });
        assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
        assert.match(await p.texto("#c-mensaje"), mensaje);
        assert.deepEqual(await p.ordenes(), []);
      }));
  }
});

describe("the Google client id comes from the page's configuration", () => {
  test("another id in config.js is the one sent", async () => {
    const p = await b.nav.abrir(b.srv.url, { archivos: { "config.js": 'export const config = { googleCliente: "otro-cliente.test" };' } });
    try {
      await p.mensaje(estados.principal);
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.click("#b-google");
      assert.deepEqual((await p.ordenesSinApi()).at(-1), { a: "google", cliente: "otro-cliente.test", idioma: "es" });
      assert.deepEqual(p.fallos, []);
    } finally {
      await p.cerrar();
    }
  });

  test("without an id there is no Google sign-in to offer", async () => {
    const p = await b.nav.abrir(b.srv.url, { archivos: { "config.js": 'export const config = { googleCliente: "" };' } });
    try {
      await p.mensaje(estados.principal);
      await p.responder("/api/sesion", 200, { conectado: false });
      assert.ok(await p.visible("#f-entrar"));
      assert.equal(await p.visible("#b-google"), false);
      assert.equal(await p.visible("#c-separador"), false);
      assert.deepEqual(p.fallos, []);
    } finally {
      await p.cerrar();
    }
  });
});

describe("the account site's pages and the password field", () => {
  for (const [idioma, olvido, nueva] of [
    ["es", "¿Has olvidado la contraseña?", "Crear una cuenta"],
    ["en", "Forgot your password?", "Create an account"],
  ]) {
    test(`forgotten password and new account open the addresses of config.js in the browser (${idioma})`, async () => {
      const config = 'export const config = { googleCliente: "", cuentaClaveOlvidada: "https://cuentas.example.org/olvido", cuentaNueva: "https://cuentas.example.org/alta" };';
      const p = await b.nav.abrir(b.srv.url, { archivos: { "config.js": config } });
      try {
        await p.mensaje({ ...estados.principal, idioma });
        await p.responder("/api/sesion", 200, { conectado: false });
        assert.equal(await p.texto("#c-olvido"), olvido);
        assert.equal(await p.texto("#c-nueva"), nueva);
        await p.vaciarOrdenes();
        await p.page.click("#c-olvido");
        await p.page.focus("#c-nueva");
        await p.page.keyboard.press("Enter");
        assert.deepEqual(await p.ordenesSinApi(), [
          { a: "enlace", url: "https://cuentas.example.org/olvido", idioma },
          { a: "enlace", url: "https://cuentas.example.org/alta", idioma },
        ]);
        assert.ok(p.page.url().startsWith(b.srv.url.replace("index.html", "")));
        assert.deepEqual(p.fallos, []);
      } finally {
        await p.cerrar();
      }
    });
  }

  const sinEnlaces = [
    ["empty", 'export const config = { googleCliente: "x", cuentaClaveOlvidada: "", cuentaNueva: "" };'],
    ["missing", 'export const config = { googleCliente: "x" };'],
    ["not a web address", 'export const config = { googleCliente: "x", cuentaClaveOlvidada: "javascript:alert(1)", cuentaNueva: "file:///etc/passwd" };'],
  ];
  for (const [nombre, config] of sinEnlaces) {
    test(`an address that is ${nombre} hides its link`, async () => {
      const p = await b.nav.abrir(b.srv.url, { archivos: { "config.js": config } });
      try {
        await p.mensaje(estados.principal);
        await p.responder("/api/sesion", 200, { conectado: false });
        assert.ok(await p.visible("#f-entrar"));
        assert.equal(await p.visible("#c-olvido"), false);
        assert.equal(await p.visible("#c-nueva-fila"), false);
        assert.equal(await p.page.locator("#f-entrar a[href]").count(), 0);
        assert.deepEqual(p.fallos, []);
      } finally {
        await p.cerrar();
      }
    });
  }

  test("the password is shown while the control is pressed, named in both languages", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.fill("#c-clave", "secreta");
      assert.equal(await p.page.getAttribute("#b-ver-clave", "aria-label"), "Mostrar la contraseña");
      await p.page.click("#b-ver-clave");
      assert.equal(await p.page.getAttribute("#c-clave", "type"), "text");
      await p.mensaje({ ...estados.principal, idioma: "en" });
      assert.equal(await p.page.getAttribute("#b-ver-clave", "aria-label"), "Show password");
      assert.equal(await p.page.getAttribute("#b-ver-clave", "aria-pressed"), "true");
      await p.page.click("#b-ver-clave");
      assert.equal(await p.page.getAttribute("#c-clave", "type"), "password");
      assert.equal(await p.page.inputValue("#c-clave"), "secreta");
    }));

  test("waiting for Google says what to do when no browser opened, in both languages", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.page.click("#b-google");
      assert.match(await p.texto("#c-google"), /¿No se ha abierto el navegador\? Cancela y vuelve a intentarlo/);
      await p.mensaje({ ...estados.principal, idioma: "en" });
      assert.match(await p.texto("#c-google"), /Browser did not open\? Cancel and try again/);
    }));
});

describe("sign-out", () => {
  for (const [estado, d] of [
    [200, { ok: true }],
    [0, null],
    [500, null],
  ]) {
    test(`posts /api/salir, then 'olvidar' (answer ${estado})`, () =>
      conPagina(async (p) => {
        await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-1", correo: "prueba@brimharrow.test", falta_2fa: false });
        await p.vaciarOrdenes();
        await p.page.click("#b-salir");
        const pedida = await p.peticion("/api/salir");
        assert.deepEqual(pedida.cuerpo, {});
        assert.equal(pedida.metodo, "POST");
        assert.equal((await p.ordenes()).some((o) => o.a === "olvidar"), false);
        await p.responder("/api/salir", estado, d);
        const ordenes = await p.ordenes();
        assert.deepEqual(ordenes.at(-1), { a: "olvidar", idioma: "es" });
        assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
        assert.match(await p.texto("#c-mensaje"), /Has cerrado la sesión/);
      }));
  }

  test("from the second-factor step, 'use another account' signs out too", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-2", falta_2fa: true });
      await p.page.click("#b-otra");
      await p.responder("/api/salir", 200, { ok: true });
      assert.ok((await p.ordenes()).some((o) => o.a === "olvidar"));
      assert.deepEqual(await faseVisible(p), ["#f-entrar"]);
    }));
});

describe("play refused", () => {
  const casos = [
    { r: "sesion", mensaje: /tienes que entrar con tu cuenta/, fase: "#f-entrar", foco: "c-correo" },
    { r: "falta_2fa", mensaje: /falta el código de verificación/, fase: "#f-codigo", foco: "c-codigo" },
    { r: "sinred", mensaje: /pedir permiso de juego/, fase: "#c-dentro", foco: null },
    { r: "nohay", mensaje: /servicio de permisos de juego no está disponible/, fase: "#c-dentro", foco: null },
    { r: "fallo", mensaje: /No se pudo abrir el juego/, fase: "#c-dentro", foco: null },
    { r: "otra", mensaje: /No se pudo abrir el juego/, fase: "#c-dentro", foco: null },
  ];
  for (const c of casos) {
    test(`reason ${c.r} is explained with the way forward`, () =>
      conPagina(async (p) => {
        await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-1", falta_2fa: false });
        await p.page.click("#b-jugar");
        assert.equal(await p.texto("#b-jugar-texto"), "Abriendo el juego…");
        await p.mensaje({ ...grabados.jugarSesion, r: c.r });
        assert.ok(await p.visible("#p-motivo"));
        assert.match(await p.texto("#p-motivo"), c.mensaje);
        assert.match(await p.texto("#anuncio"), c.mensaje);
        assert.equal(await p.texto("#b-jugar-texto"), "Jugar");
        assert.deepEqual(await faseVisible(p), [c.fase]);
        if (c.foco) assert.equal(await p.page.evaluate(() => document.activeElement.id), c.foco);
      }));
  }

  test("signing in clears a 'sign in to play' reason", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: false });
      await p.mensaje(grabados.jugarSesion);
      await p.page.fill("#c-correo", "prueba@brimharrow.test");
      await p.page.fill("#c-clave", "brimharrow-prueba");
      await p.page.click("#b-entrar");
      await p.responder("/api/entrar", 200, { ok: true, cuenta: "jugador-1", falta_2fa: false });
      assert.equal(await p.visible("#p-motivo"), false);
    }));

  test("the game already running is an error with Retry and Back", () =>
    conPagina(async (p) => {
      await p.responder("/api/sesion", 200, { conectado: true, cuenta: "jugador-1", falta_2fa: false });
      await p.page.click("#b-jugar");
      await p.mensaje(grabados.errorAbierto);
      assert.ok(await p.visible("#v-error"));
      assert.match(await p.texto("#e-texto"), /ya está abierto/);
    }));
});
