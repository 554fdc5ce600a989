// Settings → Network: the system's proxy, none, or an address with credentials that the page never
// gets back; an address the launcher would not take is refused next to the field; and the waiting
// screen names the proxy that failed and why.

import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { banco, estados, grabados, paginaEn } from "./apoyo.js";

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

const conAjustes = (estado, fn) =>
  conPagina(estado, async (p) => {
    await p.page.click("#b-ajustes");
    await fn(p);
  });

const modo = (p) => p.page.evaluate(() => document.querySelector('input[name="proxy"]:checked')?.value ?? null);
const conProxy = (proxy) => ({ ...estados.principal, proxy });

describe("network settings", () => {
  test("the three modes are sent as chosen; the address fields are for the address alone", () =>
    conAjustes(estados.principal, async (p) => {
      // A launcher that says nothing of the proxy: the system's.
      assert.equal(await modo(p), "sistema");
      assert.equal(await p.page.isEnabled("#a-proxy"), false);
      await p.page.check('input[name="proxy"][value="ninguno"]');
      await p.page.click("#b-proxy");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "proxy", modo: "ninguno", idioma: "es" }]);

      await p.vaciarOrdenes();
      await p.page.check('input[name="proxy"][value="direccion"]');
      assert.equal(await p.page.isEnabled("#a-proxy"), true);
      await p.page.fill("#a-proxy", "  socks5h://proxy.lan:1080 ");
      await p.page.press("#a-proxy", "Enter");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "proxy", modo: "direccion", url: "socks5h://proxy.lan:1080", idioma: "es" }]);

      await p.vaciarOrdenes();
      await p.page.fill("#a-proxy", "http://proxy.lan:3128");
      await p.page.fill("#a-proxy-usuario", "ana");
      await p.page.fill("#a-proxy-clave", "s3creta");
      await p.page.click("#b-proxy");
      assert.deepEqual(await p.ordenesSinApi(), [
        { a: "proxy", modo: "direccion", url: "http://proxy.lan:3128", usuario: "ana", clave: "s3creta", idioma: "es" },
      ]);
      // Sent, then gone from the fields: the page keeps only that some are saved.
      assert.equal(await p.page.inputValue("#a-proxy-clave"), "");
      assert.equal(await p.visible("#a-proxy-guardadas"), true);

      await p.vaciarOrdenes();
      await p.page.check('input[name="proxy"][value="sistema"]');
      await p.page.click("#b-proxy");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "proxy", modo: "sistema", idioma: "es" }]);
    }));

  test("saved credentials are never shown, kept when left blank and forgotten with their button", () =>
    conAjustes(conProxy({ modo: "direccion", url: "http://proxy.lan:3128", credenciales: true }), async (p) => {
      assert.equal(await modo(p), "direccion");
      assert.equal(await p.page.inputValue("#a-proxy"), "http://proxy.lan:3128");
      assert.equal(await p.page.inputValue("#a-proxy-usuario"), "");
      assert.equal(await p.page.inputValue("#a-proxy-clave"), "");
      assert.equal(await p.visible("#a-proxy-guardadas"), true);
      await p.page.fill("#a-proxy", "http://otro.lan:8080");
      await p.page.click("#b-proxy");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "proxy", modo: "direccion", url: "http://otro.lan:8080", idioma: "es" }]);

      await p.vaciarOrdenes();
      await p.page.click("#b-olvidar-proxy");
      assert.deepEqual(await p.ordenesSinApi(), [{ a: "proxy", modo: "direccion", url: "http://otro.lan:8080", usuario: "", clave: "", idioma: "es" }]);
      assert.equal(await p.visible("#a-proxy-guardadas"), false);
    }));

  test("an address the launcher would not take is refused with its reason and nothing is sent", () =>
    conAjustes(estados.principal, async (p) => {
      await p.page.check('input[name="proxy"][value="direccion"]');
      const casos = [
        ["", "Escribe la dirección del proxy, por ejemplo http://proxy.lan:3128."],
        ["proxy.lan:3128", "Escribe una dirección que empiece por http://, socks5:// o socks5h://."],
        ["https://proxy.lan:3128", "Escribe una dirección que empiece por http://, socks5:// o socks5h://."],
        ["http://:3128", "Falta el nombre o la dirección del proxy tras los dos puntos y las barras."],
        ["http://proxy.lan:0", "El puerto tiene que ser un número del 1 al 65535."],
        ["http://proxy.lan:65536", "El puerto tiene que ser un número del 1 al 65535."],
        ["http://proxy.lan:x", "El puerto tiene que ser un número del 1 al 65535."],
        ["http://proxy .lan:3128", "La dirección no puede llevar espacios ni otros caracteres que letras, cifras y signos, y como mucho 2048."],
        ["http://proxy.lan:3128/ruta", "Escribe solo el proxy y su puerto, sin ruta, ? ni #."],
      ];
      for (const [escrito, motivo] of casos) {
        await p.page.fill("#a-proxy", escrito);
        await p.page.click("#b-proxy");
        assert.equal(await p.texto("#a-proxy-error"), motivo, escrito);
        assert.equal(await p.page.getAttribute("#a-proxy", "aria-invalid"), "true", escrito);
      }
      assert.deepEqual(await p.ordenesSinApi(), []);
      // A good one clears the refusal.
      await p.page.fill("#a-proxy", "http://proxy.lan");
      await p.page.click("#b-proxy");
      assert.equal(await p.visible("#a-proxy-error"), false);
      assert.equal((await p.ordenesSinApi()).length, 1);
    }));

  test("the waiting screen names the proxy that failed and why, in both languages", () =>
    conPagina(estados.principal, async (p) => {
      const espera = (motivo, idioma = "es") => ({ ...grabados.espera, orden: "instalar", segundos: 4, proxy: { direccion: "127.0.0.1:3128", motivo }, idioma });
      const casos = [
        ["rechazo", "El proxy 127.0.0.1:3128 rechazó la conexión."],
        ["credenciales", "El proxy 127.0.0.1:3128 pide un usuario y una contraseña que no acepta: revísalos en Ajustes → Red."],
        ["inalcanzable", "No se puede llegar al proxy 127.0.0.1:3128."],
        ["respuesta", "127.0.0.1:3128 no respondió como un proxy."],
        // An unknown reason, or none: the server, as before.
        ["otro", "No se puede contactar con el servidor de Brimharrow."],
      ];
      for (const [motivo, texto] of casos) {
        await p.mensaje(espera(motivo));
        assert.ok(await p.visible("#v-espera"));
        assert.equal(await p.texto("#w-causa"), texto, motivo);
      }
      await p.mensaje({ ...grabados.espera, orden: "instalar", segundos: 4 });
      assert.equal(await p.texto("#w-causa"), "No se puede contactar con el servidor de Brimharrow.");
      await p.mensaje({ ...estados.principal, idioma: "en" });
      await p.mensaje(espera("rechazo", "en"));
      assert.equal(await p.texto("#w-causa"), "The proxy at 127.0.0.1:3128 refused the connection.");
    }));
});
