#!/usr/bin/env python3
"""File-count scaling: releases of many small files, the launcher side by side with its floors.

Called by `bench/correr --muchos[=N,N,…]`, which installs the tools, builds the launcher and passes the
paths. For each size (number of files) it generates a release of files of 1–16 KiB (generar_muchos.py),
publishes it with brimharrow-publicar, serves it with nginx over TLS on loopback (medir.Nginx), and runs
interleaved rounds of:

  full install into an empty folder   brimharrow --prueba   vs  curl --parallel --parallel-max 6 of every file
  no-op run (everything in place)     brimharrow --prueba   vs  find -printf '%s %T@' over the tree + one GET

Wall time, CPU s and peak RSS come from /usr/bin/time. At the smallest size one more no-op run goes under
`strace -f -c -e trace=%%stat` (every stat variant), and so does the walk, to count metadata calls per
file. The table goes to <salida>/resultados-muchos.md, rewritten after each size.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from medir import Nginx, carga, cpu_modelo, disco, firmar, medir, memoria, nucleos, sh

AQUI = os.path.dirname(os.path.abspath(__file__))


class Datos:
    """Release 1.0.0 of n files, generated and published once into <salida>/datos/muchos-<n>/."""

    def __init__(self, args, n):
        self.n = n
        self.raiz = os.path.join(args.salida, "datos", "muchos-%d" % n)
        self.app = os.path.join(self.raiz, "v1", "Brimharrow.app")
        self.publicado = os.path.join(self.raiz, "publicado")
        listo = os.path.join(self.raiz, "listo")
        generado = os.path.join(self.raiz, "generado")
        if not os.path.exists(listo):
            if not os.path.exists(generado):
                shutil.rmtree(self.raiz, ignore_errors=True)
                print("generating %d files…" % n, flush=True)
                sh([sys.executable, os.path.join(AQUI, "generar_muchos.py"), str(n), self.app])
                open(generado, "w").close()
            print("publishing %d files…" % n, flush=True)
            shutil.rmtree(self.publicado, ignore_errors=True)
            sh([os.path.join(args.build, "bin", "brimharrow-publicar"), self.app, self.publicado,
                "--version", "1.0.0", "--publicado", "2026-01-01T00:00:00Z"] + firmar(args.build),
               stdout=subprocess.DEVNULL)
            open(listo, "w").close()
        with open(os.path.join(self.publicado, "descargas", "manifiestos", "1.0.0.json")) as f:
            self.archivos = json.load(f)["archivos"]
        self.total = sum(a["tamano"] for a in self.archivos)
        self.carpetas = len({os.path.dirname(a["ruta"]) for a in self.archivos})


def borrar(carpeta):
    subprocess.run(["rm", "-rf", carpeta], check=True)


def contar_stat(resumen):
    """{syscall: calls} from an `strace -c` summary."""
    r = {}
    with open(resumen) as f:
        for l in f:
            c = l.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(c) >= 5 and c[0][0].isdigit() and c[-1] != "total":
                r[c[-1]] = int(c[3])
    return r


def medir_tamano(args, n, primero):
    datos = Datos(args, n)
    servidor = Nginx(args, datos.publicado, carpeta="nginx-muchos")
    base = "https://127.0.0.1:%d" % args.puerto
    lanzador = os.path.join(args.build, "bin", "brimharrow")
    trabajo = os.path.join(args.salida, "trabajo-muchos")
    os.makedirs(trabajo, exist_ok=True)
    inst = os.path.join(trabajo, "instalacion")
    app = os.path.join(inst, "Juego", "Brimharrow.app")
    pares = os.path.join(trabajo, "pares")

    curl_cfg = os.path.join(trabajo, "curl-%d.cfg" % n)
    with open(curl_cfg, "w") as c:
        for f in datos.archivos:
            c.write('url = "%s/descargas/archivos/%s"\noutput = "%s/%s"\n' % (base, f["sha256"], pares, f["ruta"]))
    curl = ("curl --parallel --parallel-max 6 --cacert %s --silent --show-error --fail --create-dirs -K %s"
            % (args.cert, curl_cfg))
    recorrido = ("find %s -printf '%%s %%T@\\n' >/dev/null && curl -s --cacert %s -o /dev/null %s/descargas/version.json"
                 % (app, args.cert, base))

    def lanzar():
        return medir([lanzador, "--prueba", inst], servidor, esperar_hecho=True)

    def carpeta_vacia():
        # An empty folder that exists, as a player picks one.
        borrar(inst)
        os.makedirs(inst)

    r = {k: [] for k in ("inst", "curl", "nada", "recorrido")}
    cargas = []
    nada_pedidos = set()
    try:
        print("%d files: warming up… (load %s)" % (n, carga()), flush=True)
        carpeta_vacia()
        lanzar()
        borrar(pares)
        medir(curl, servidor)
        borrar(pares)
        for i in range(args.repeticiones):
            cargas.append(carga())
            print("%d files: round %d/%d (load %s)" % (n, i + 1, args.repeticiones, cargas[-1]), flush=True)
            carpeta_vacia()
            # Odd rounds the launcher goes first, even rounds the peer.
            if i % 2 == 0:
                r["inst"].append(lanzar())
                r["curl"].append(medir(curl, servidor))
            else:
                r["curl"].append(medir(curl, servidor))
                r["inst"].append(lanzar())
            borrar(pares)
            if i % 2 == 0:
                m = lanzar()
                r["recorrido"].append(medir(recorrido, servidor))
            else:
                r["recorrido"].append(medir(recorrido, servidor))
                m = lanzar()
            r["nada"].append(m)
            nada_pedidos.add(tuple(u for u, _, _ in m.pedidos))
        cargas.append(carga())

        llamadas = None
        if primero:
            # Metadata calls of a no-op run and of the walk, every stat variant counted.
            llamadas = {}
            for clave, argv in (("lanzador", [lanzador, "--prueba", inst]),
                                ("find", ["find", app, "-printf", "%s %T@\n"])):
                resumen = os.path.join(trabajo, "stat-%s.txt" % clave)
                sh(["strace", "-f", "-c", "-o", resumen, "-e", "trace=%%stat"] + argv, stdout=subprocess.DEVNULL)
                llamadas[clave] = contar_stat(resumen)
            # and every call of the no-op run, for the picture
            resumen = os.path.join(trabajo, "todas-lanzador.txt")
            sh(["strace", "-f", "-c", "-o", resumen, lanzador, "--prueba", inst], stdout=subprocess.DEVNULL)
            llamadas["todas"] = contar_stat(resumen)
    finally:
        servidor.parar()
        borrar(pares)
    return dict(n=n, datos=datos, r=r, cargas=cargas, llamadas=llamadas, nada_pedidos=sorted(nada_pedidos))


# ---------------------------------------------------------------- the table

def med(ms, campo="pared"):
    return statistics.median(getattr(m, campo) for m in ms)


def informe(args, hechos, carga_inicio, commit):
    lineas = []
    w = lineas.append
    w("Brimharrow benchmarks · many files · commit %s · %d interleaved rounds per size, medians"
      % (commit, args.repeticiones))
    w("machine: %s · %d cores · %s · %s · load at start %s, now %s"
      % (cpu_modelo(), nucleos(), memoria(), disco(args.salida), carga_inicio, carga()))
    w("")
    w("| files | MB | folders | scenario | tool | median s | range s | launcher ÷ tool | goal | met | CPU s | peak RSS MB | load (1/5/15 min) over the rounds |")
    w("|---:|---:|---:|---|---|---:|---:|---:|---|---|---:|---:|---|")
    for h in hechos:
        d, r = h["datos"], h["r"]
        carga_txt = "%s → %s" % (h["cargas"][0], h["cargas"][-1])

        def fila(primera, escenario, herramienta, ms, base=None, meta=None, tope=None):
            razon = veredicto = ""
            if base is not None:
                v = med(ms) / med(base)
                razon = "%.2f×" % v
                if tope is not None:
                    veredicto = ("yes (%.0f%% under)" % (100 * (1 - v / tope)) if v <= tope
                                 else "**no** (%.0f%% over)" % (100 * (v / tope - 1)))
            pared = [m.pared for m in ms]
            w("| %s | %s | %s | %s | %s | %.2f | %.2f–%.2f | %s | %s | %s | %.2f | %.1f | %s |"
              % (("%d" % d.n) if primera else "", ("%.0f" % (d.total / 1e6)) if primera else "",
                 ("%d" % d.carpetas) if primera else "", escenario, herramienta, med(ms), min(pared), max(pared),
                 razon, meta or "", veredicto, med(ms, "cpu"), max(m.rss_kb for m in ms) / 1024,
                 carga_txt if primera else ""))

        tope_inst = 1.1 if d.n >= 10000 else None
        fila(True, "install, empty folder", "`brimharrow --prueba`", r["inst"], r["curl"],
             "≤ 1.1×" if tope_inst else "(for reference)", tope_inst)
        fila(False, "", "curl --parallel --parallel-max 6", r["curl"])
        fila(False, "no-op run", "`brimharrow --prueba`", r["nada"], r["recorrido"], "≤ 1.5×", 1.5)
        fila(False, "", "find -printf '%s %T@' + one GET", r["recorrido"])
    w("")

    w("| files | peak RSS, install | peak RSS, no-op | MB per 1000 files (install peak ÷ files) | growth per 1000 files since the previous size (install / no-op) | goal | met |")
    w("|---:|---:|---:|---:|---:|---|---|")
    previo = None
    for h in hechos:
        n = h["n"]
        inst = max(m.rss_kb for m in h["r"]["inst"]) / 1024
        nada = max(m.rss_kb for m in h["r"]["nada"]) / 1024
        crece = ""
        if previo:
            k = (n - previo[0]) / 1000
            crece = "%.3f / %.3f MB" % ((inst - previo[1]) / k, (nada - previo[2]) / k)
        meta, met = "", ""
        if n >= 100000:
            pico = max(inst, nada)
            meta = "≤ 40 MB"
            met = "yes (%.1f MB)" % pico if pico <= 40 else "**no** (%.1f MB, %.0f%% over)" % (pico, 100 * (pico / 40 - 1))
        w("| %d | %.1f MB | %.1f MB | %.3f | %s | %s | %s |" % (n, inst, nada, inst / (n / 1000), crece, meta, met))
        previo = (n, inst, nada)
    w("")

    for h in hechos:
        if h["llamadas"]:
            n = len(h["datos"].archivos)
            ll = h["llamadas"]

            def resumen(d):
                return ", ".join("%s %d" % kv for kv in sorted(d.items(), key=lambda kv: -kv[1])) or "none"
            w("Metadata calls at %d files (%d in the manifest), `strace -f -c -e trace=%%%%stat`:" % (h["n"], n))
            w("")
            w("| run | stat-family calls | per file | by call |")
            w("|---|---:|---:|---|")
            for clave, nombre in (("lanzador", "no-op `brimharrow --prueba`"), ("find", "find -printf '%s %T@'")):
                t = sum(ll[clave].values())
                w("| %s | %d | %.2f | %s |" % (nombre, t, t / n, resumen(ll[clave])))
            todas = ll["todas"]
            t = sum(todas.values())
            principales = dict(sorted(todas.items(), key=lambda kv: -kv[1])[:8])
            w("| no-op `brimharrow --prueba`, every system call | %d | %.2f | %s |" % (t, t / n, resumen(principales)))
            w("")
    for h in hechos:
        w("No-op requests at %d files: %s" % (h["n"], "; ".join(", ".join(p) for p in h["nada_pedidos"])))
    return lineas


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tamanos", default="1500,10000,100000", help="file counts, comma-separated")
    ap.add_argument("--repeticiones", type=int, required=True)
    ap.add_argument("--salida", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--puerto", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--clave", required=True)
    ap.add_argument("--commit", default="?")
    args = ap.parse_args()
    tamanos = [int(t) for t in args.tamanos.split(",") if t]

    carga_inicio = carga()
    hechos = []
    nombre = os.path.join(args.salida, "resultados-muchos.md")
    for i, n in enumerate(tamanos):
        t0 = time.monotonic()
        hechos.append(medir_tamano(args, n, i == 0))
        print("%d files done in %.0f s" % (n, time.monotonic() - t0), flush=True)
        texto = "\n".join(informe(args, hechos, carga_inicio, args.commit))
        with open(nombre, "w") as f:
            f.write(texto + "\n")
        print("\n" + texto + "\n\n(written to %s)\n" % nombre, flush=True)


if __name__ == "__main__":
    main()
