// Reading the launcher's figures defensively and writing them for people.

import { texto } from "./textos.js";

// A finite number that is at least 0, or null for anything else (missing, text, NaN, negative).
export function cifra(v) {
  return typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : null;
}

// A text, or null when `v` is not one.
export function cadena(v) {
  return typeof v === "string" ? v : null;
}

// A list of the texts in `v` (anything else in it is left out); [] when `v` is not a list.
export function cadenas(v) {
  return Array.isArray(v) ? v.filter((x) => typeof x === "string" && x.trim() !== "") : [];
}

const locales = { es: "es-ES", en: "en-GB" };

function numero(idioma, n, decimales) {
  // Past a million the figure is surely wrong; it is still shown short.
  const opciones =
    n >= 1e15
      ? { notation: "scientific", maximumFractionDigits: 1 }
      : n >= 1e6
        ? { notation: "compact", maximumFractionDigits: 1 }
        : { minimumFractionDigits: decimales, maximumFractionDigits: decimales };
  return new Intl.NumberFormat(locales[idioma] ?? "es-ES", opciones).format(n);
}

// Bytes in the decimal unit that suits their size: "203 kB", "300 MB", "5.30 GB".
export function tamano(idioma, bytes) {
  const n = cifra(bytes) ?? 0;
  if (n < 1e3) return texto(idioma, "unidadB", { n: numero(idioma, Math.round(n), 0) });
  if (n < 1e6) return texto(idioma, "unidadKB", { n: numero(idioma, n / 1e3, n < 1e4 ? 1 : 0) });
  if (n < 1e9) return texto(idioma, "unidadMB", { n: numero(idioma, n / 1e6, n < 1e7 ? 1 : 0) });
  if (n < 1e12) return texto(idioma, "unidadGB", { n: numero(idioma, n / 1e9, 2) });
  return texto(idioma, "unidadTB", { n: numero(idioma, n / 1e12, 2) });
}

export function velocidad(idioma, bytesPorSegundo) {
  return texto(idioma, "porSegundo", { n: tamano(idioma, bytesPorSegundo) });
}

// A whole number of things ("1,204").
export function entero(idioma, n) {
  return numero(idioma, Math.round(cifra(n) ?? 0), 0);
}

// A time left in seconds, rounded the way people say it; null when it is not known.
export function duracion(idioma, segundos) {
  const s = cifra(segundos);
  if (s === null) return null;
  if (s < 60) return texto(idioma, "segundos", { s: Math.max(1, Math.ceil(s)) });
  if (s < 3600) return texto(idioma, "minutos", { m: Math.ceil(s / 60) });
  if (s < 86400) {
    const h = Math.floor(s / 3600);
    return texto(idioma, "horas", { h, m: Math.floor((s - h * 3600) / 60) });
  }
  return texto(idioma, "muchoTiempo");
}

// Where a run stands on the one measure every screen uses, the release on the disk, from its progress
// `p`: { tamano (the release's size), quedan (what it still has to bring), bajado (what is in place,
// partial files included), pct (a whole percentage) }, or null before the release's size is known.
// The launcher counts in `hecho` the release's bytes in place, found in place or fetched, so the bar,
// the figures and the waiting screen agree, and the total does not move from one try to the next.
export function descarga(p) {
  const tamano = cifra(p?.total);
  if (!tamano) return null;
  const bajado = Math.min(tamano, Math.max(0, cifra(p.hecho) ?? 0));
  return { tamano, quedan: tamano - bajado, bajado, pct: porcentaje(bajado, tamano) };
}

// `url` when it is a web address (http or https) the player's browser may open, else null.
export function web(url) {
  if (typeof url !== "string" || !/^https?:\/\//i.test(url)) return null;
  try {
    const u = new URL(url);
    return (u.protocol === "http:" || u.protocol === "https:") && u.hostname ? url : null;
  } catch {
    return null;
  }
}

// A line of text cut into plain pieces and web addresses, in order: [{ texto }, { url }, …]. An
// address ends at a space or at punctuation that closes the sentence around it.
export function conEnlaces(linea) {
  const trozos = [];
  let desde = 0;
  for (const m of String(linea).matchAll(/https?:\/\/[^\s<>"]+/gi)) {
    let url = m[0];
    // "(see https://a.b/c)." ends the address before ")." unless the address opened that bracket.
    while (/[.,;:!?'»”)\]]$/.test(url) && !(url.endsWith(")") && url.split("(").length > url.split(")").length - 1)) url = url.slice(0, -1);
    if (!web(url)) continue;
    if (m.index > desde) trozos.push({ texto: linea.slice(desde, m.index) });
    trozos.push({ url });
    desde = m.index + url.length;
  }
  if (desde < linea.length) trozos.push({ texto: linea.slice(desde) });
  return trozos;
}

// A whole percentage of `hecho` over `total`, kept within 0..100; null when the total is unknown.
export function porcentaje(hecho, total) {
  const h = cifra(hecho) ?? 0;
  const t = cifra(total);
  if (!t) return null;
  return Math.min(100, Math.max(0, Math.floor((h / t) * 100)));
}

// The launcher takes a download rate limit of up to 10 000 000 000 bytes per second.
export const limiteMaximo = 1e10;

// A download rate limit typed in decimal megabytes per second ("5", "2.5" or "2,5": either mark is
// the decimal one, there is no thousands mark) as { bytes }, or { error } with the text key of why
// it is refused. A figure that rounds to 0 bytes would mean "no limit", so it is refused as 0 is.
export function leerLimite(escrito) {
  const m = /^([+-]?)(\d+(?:[.,]\d*)?|[.,]\d+)$/.exec(String(escrito ?? "").trim());
  if (!m) return { error: "limiteNoNumero" };
  const bytes = Math.round(Number(m[2].replace(",", ".")) * 1e6) * (m[1] === "-" ? -1 : 1);
  if (!(bytes > 0)) return { error: "limiteCero" };
  if (bytes > limiteMaximo) return { error: "limiteMaximo" };
  return { bytes };
}

// A rate limit in megabytes per second with the decimals it was set with; `agrupar` false for a
// field the player edits, where a thousands mark would read as a decimal one.
export function megas(idioma, bytes, agrupar = true) {
  const opciones = { maximumFractionDigits: 6, useGrouping: agrupar };
  return new Intl.NumberFormat(locales[idioma] ?? "es-ES", opciones).format((cifra(bytes) ?? 0) / 1e6);
}

// A rate limit for reading: "5 MB/s".
export function mbs(idioma, bytes) {
  return texto(idioma, "porSegundo", { n: texto(idioma, "unidadMB", { n: megas(idioma, bytes) }) });
}

// The launcher takes a cache or mirror address of up to 2048 characters.
export const espejoMaximo = 2048;

// The address of the player's cache or mirror as typed, as { url } (without the spaces around it),
// or { error } with the text key of why it is refused. It is the root of a copy of the release tree:
// an absolute http or https address with a host, in plain ASCII with no space. The launcher appends
// the release's paths to it, so a query or a fragment would swallow them.
export function leerEspejo(escrito) {
  const url = String(escrito ?? "").trim();
  if (!url) return { error: "espejoVacio" };
  if (url.length > espejoMaximo) return { error: "espejoLargo" };
  // The host comes right after the two slashes: a browser would also read "http:///x" or "http:\\x"
  // as an address, the launcher does not.
  if (!/^https?:\/\/[^/\\]/i.test(url) || !/^[\x21-\x7e]+$/.test(url) || url.includes("\\")) return { error: "espejoNoUrl" };
  let u;
  try {
    u = new URL(url);
  } catch {
    return { error: "espejoNoUrl" };
  }
  // A browser takes more in a host name than the launcher does (",", "!", "(" and the like).
  const autoridad = url.slice(url.indexOf("//") + 2).split(/[/?#]/)[0];
  const host = autoridad.slice(autoridad.indexOf("@") + 1);
  if (!u.hostname || !/^(\[[0-9a-f:.]+\]|[a-z0-9._~%-]+)(:\d*)?$/i.test(host)) return { error: "espejoNoUrl" };
  if (/[?#]/.test(url)) return { error: "espejoConsulta" };
  return { url };
}

// Where the launcher says the bytes of the last few seconds came from besides the release server:
// { propios (the player's own caches or mirrors), espejos (the release's mirrors) }, or null when it
// says nothing, which is the release server alone.
export function procedencia(v) {
  if (v === null || typeof v !== "object") return null;
  const cuantos = (n) => (Number.isInteger(n) && n > 0 ? n : 0);
  const r = { propios: cuantos(v.propios), espejos: cuantos(v.espejos) };
  return r.propios || r.espejos ? r : null;
}

// That as a few words ("from the local cache", "from 2 mirrors"); "" for the release server alone.
// The player's own source is named first: it is the one they set up.
export function desde(idioma, p) {
  if (!p) return "";
  if (p.propios > 0) return texto(idioma, "desdeCache");
  if (p.espejos === 1) return texto(idioma, "desdeEspejo");
  if (p.espejos > 1) return texto(idioma, "desdeEspejos", { n: entero(idioma, p.espejos) });
  return "";
}
