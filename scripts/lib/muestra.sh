# shellcheck shell=bash
# The sample release served on loopback, for the scripts that run the launcher against it
# (scripts/demo, scripts/capturas, scripts/paquete). Sourced:
#   publicar_muestra BUILD DESTINO [--sin-programa]
#     builds the sample game with scripts/juego-muestra in DESTINO/juego and publishes it with
#     BUILD's brimharrow-publicar as release 1.0.0 into DESTINO/publicado, unless a release is
#     already there, signed with BUILD's development root (BUILD/claves/raiz.pem) when it has one, as
#     the launcher of that build asks; a release already there is signed again with it.
#     --sin-programa publishes it without the game's executable.
#   servir_muestra BUILD CARPETA [ARGUMENTO...]
#     starts BUILD's brimharrow-servidor on CARPETA in the background (arguments passed on, e.g.
#     --puerto 0) and waits for its "sirviendo" line. Sets servidor_url (https://127.0.0.1:PUERTO)
#     and servidor_salida (a file with what the server printed). If the server does not start,
#     prints its output and fails.
#   parar_servidor
#     stops that server and removes its output file: call it from the script's EXIT trap.

_muestra_raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
servidor_pid="" servidor_url="" servidor_salida=""

publicar_muestra() {
  local build="$1" destino="$2" opcion="${3:-}" firma=()
  [ ! -f "$build/claves/raiz.pem" ] || firma=(--firmar "$build/claves/raiz.pem")
  if [ -f "$destino/publicado/descargas/version.json" ]; then
    [ ${#firma[@]} -eq 0 ] || "$build/bin/brimharrow-publicar" --refirmar "$destino/publicado" "${firma[@]}" >/dev/null
    return 0
  fi
  BRIMHARROW_BUILD="$build" bash "$_muestra_raiz/scripts/juego-muestra" "$destino/juego" 1.0.0
  if [ "$opcion" = --sin-programa ]; then
    rm "$destino/juego/Brimharrow.app/Contents/MacOS/Brimharrow"
  fi
  "$build/bin/brimharrow-publicar" "$destino/juego/Brimharrow.app" "$destino/publicado" \
    --version 1.0.0 --publicado 2026-12-01T00:00:00Z "${firma[@]}"
}

servir_muestra() {
  local build="$1" carpeta="$2" _
  shift 2
  servidor_salida="$(mktemp)"
  "$build/bin/brimharrow-servidor" "$carpeta" "$@" >"$servidor_salida" 2>&1 &
  servidor_pid=$!
  servidor_url=""
  for _ in $(seq 100); do
    servidor_url="$(sed -n 's|^sirviendo \(https://127\.0\.0\.1:[0-9]*\)/ .*|\1|p' "$servidor_salida")"
    [ -z "$servidor_url" ] || return 0
    kill -0 "$servidor_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$servidor_salida" >&2
  echo "${0##*/}: brimharrow-servidor did not start" >&2
  return 1
}

parar_servidor() {
  if [ -n "$servidor_pid" ]; then
    kill "$servidor_pid" 2>/dev/null || true
    wait "$servidor_pid" 2>/dev/null || true
    servidor_pid=""
  fi
  if [ -n "$servidor_salida" ]; then rm -f "$servidor_salida"; fi
}
