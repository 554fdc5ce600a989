// The account panel's flows: the session check, sign-in with a password and a second factor,
// Google sign-in (finished by the launcher's "google" message) and sign-out.

import { config } from "./config.js";
import { cambiar, s } from "./estado.js";
import { cadena } from "./formato.js";
import { api, enviar } from "./puente.js";
import { compuesta } from "./textos.js";
import { decir, enfocar, focoTrasEntrar, leerAcceso, leerCodigo, seleccionar, vaciarClaves } from "./vista.js";

const fuera = { fase: "fuera", nombre: null, correo: null, mensaje: null, ocupado: false };

// The message for an account answer that did not succeed.
function mensajeDeFallo(estado, d) {
  if (estado === 0 || estado >= 500) return "cuenta_red";
  if (estado === 429) return "cuenta_muchos";
  if (estado === 400 && d.error === undefined) return "cuenta_rechazo";
  if (estado === 403 && d.error === "csrf") return "cuenta_csrf";
  if (estado === 401 && d.error === "sesion") return "cuenta_sesion";
  if (estado === 401) return "cuenta_credenciales";
  return "cuenta_otro";
}

function nombreDe(d) {
  return { nombre: cadena(d.cuenta) || null, correo: cadena(d.correo) || null };
}

// A sign-in step succeeded: signed in, or on to the second factor.
function entrado(d) {
  const { nombre, correo } = nombreDe(d);
  const conocido = s.cuenta.fase === "dentro" || s.cuenta.fase === "codigo";
  const cuenta = {
    fase: d.falta_2fa === true ? "codigo" : "dentro",
    nombre: nombre ?? (conocido ? s.cuenta.nombre : null),
    correo: correo ?? s.cuenta.correo ?? null,
    mensaje: null,
    ocupado: false,
  };
  const resuelto = s.jugar.motivo === "sesion" || (s.jugar.motivo === "falta_2fa" && cuenta.fase === "dentro");
  vaciarClaves();
  cambiar({ cuenta, jugar: resuelto ? { ...s.jugar, motivo: null } : s.jugar });
  if (cuenta.fase === "codigo") enfocar("c-codigo");
  else focoTrasEntrar();
}

function cuentaDeSesion(estado, d) {
  if (estado === 200 && d.conectado === true) return { ...fuera, ...nombreDe(d), fase: d.falta_2fa === true ? "codigo" : "dentro" };
  if (estado === 200 || estado === 401) return fuera;
  return { ...fuera, fase: "sinservidor", mensaje: mensajeDeFallo(estado, d) };
}

export function pedirSesion() {
  cambiar({ cuenta: { ...s.cuenta, fase: "comprobando", ocupado: true, mensaje: null } });
  api("GET", "/api/sesion", undefined, (estado, d) => cambiar({ cuenta: cuentaDeSesion(estado, d) }));
}

export function entrar() {
  if (s.cuenta.ocupado) return;
  const { correo, clave } = leerAcceso();
  if (!correo || !clave) {
    cambiar({ cuenta: { ...s.cuenta, mensaje: "faltanDatos" } });
    decir("faltanDatos");
    enfocar(correo ? "c-clave" : "c-correo");
    return;
  }
  cambiar({ cuenta: { ...s.cuenta, ocupado: true, mensaje: null, correo } });
  api("POST", "/api/entrar", { correo, clave }, (estado, d) => {
    if (estado === 200 && d.ok === true) return entrado(d);
    const mensaje = mensajeDeFallo(estado, d);
    cambiar({ cuenta: { ...s.cuenta, fase: "fuera", ocupado: false, mensaje } });
    decir(mensaje);
    seleccionar("c-clave");
  });
}

export function confirmarCodigo() {
  if (s.cuenta.ocupado) return;
  const codigo = leerCodigo();
  if (!codigo) {
    cambiar({ cuenta: { ...s.cuenta, mensaje: "faltaCodigo" } });
    decir("faltaCodigo");
    enfocar("c-codigo");
    return;
  }
  cambiar({ cuenta: { ...s.cuenta, ocupado: true, mensaje: null } });
  api("POST", "/api/entrar/codigo", { codigo }, (estado, d) => {
    if (estado === 200 && d.ok === true) return entrado({ ...d, falta_2fa: false });
    if (estado === 401) {
      cambiar({ cuenta: { ...fuera, mensaje: "cuenta_sesion" } });
      decir("cuenta_sesion");
      enfocar("c-correo");
      return;
    }
    const mensaje = estado === 403 && d.error === "codigo" ? "cuenta_codigo" : mensajeDeFallo(estado, d);
    cambiar({ cuenta: { ...s.cuenta, ocupado: false, mensaje } });
    decir(mensaje);
    seleccionar("c-codigo");
  });
}

export function salir() {
  if (s.cuenta.ocupado) return;
  cambiar({ cuenta: { ...s.cuenta, ocupado: true, mensaje: null } });
  api("POST", "/api/salir", {}, () => {
    // Whatever the server says, this launcher forgets the session: the player asked to leave.
    enviar("olvidar");
    cambiar({ cuenta: { ...fuera, mensaje: "salida" }, jugar: { ...s.jugar, motivo: null } });
    decir("salida");
    enfocar("c-correo");
  });
}

export function entrarConGoogle() {
  const cliente = cadena(config.googleCliente);
  if (!cliente || s.cuenta.ocupado) return;
  enviar("google", { cliente });
  cambiar({ cuenta: { ...s.cuenta, fase: "google", mensaje: null }, googleUrl: null });
  enfocar("b-google-no");
}

export function cancelarGoogle() {
  enviar("google_no");
  finGoogle("google_cancelado");
  enfocar("b-google");
}

function finGoogle(mensaje) {
  // A late Google answer does not undo a sign-in that already happened.
  if (s.cuenta.fase === "dentro") return;
  cambiar({ cuenta: { ...s.cuenta, fase: "fuera", ocupado: false, mensaje } });
  decir(mensaje);
}

// The launcher's "google" message: the browser came back with a code, or the sign-in ended.
export function recibirGoogle(m) {
  if (m.ok !== true) return finGoogle(compuesta("google", m.motivo, "error"));
  const codigo = cadena(m.codigo), verificador = cadena(m.verificador), vuelta = cadena(m.vuelta);
  if (codigo === null || verificador === null || vuelta === null) return finGoogle("google_error");
  cambiar({ cuenta: { ...s.cuenta, fase: "google", ocupado: true, mensaje: null } });
  api("POST", "/api/entrar/google", { codigo, verificador, vuelta }, (estado, d) => {
    if (estado === 200 && d.ok === true) return entrado(d);
    finGoogle(estado === 400 ? "cuenta_google" : mensajeDeFallo(estado, d));
  });
}
