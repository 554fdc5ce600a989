#!/usr/bin/env python3
"""Block updates side by side with whole-file updates, on loopback and over the 100 Mbit/s link, in one run.

The benchmark's release 1.0.0 (bench/generar.py) is published with block indexes together with two updates
made from it: 1.0.1, with 1 MiB new in the middle of each large file and 16 bytes new in the middle of 20
bundles, and 1.0.2, with every byte of the large files new. One nginx serves the tree twice: as published,
and under /sin-indices/ with every index answering 404, which is the same release published without
indexes (what an update was before indexes existed: every changed file fetched whole).

A folder with 1.0.0 installed by the launcher is kept as a template; each update starts from a copy of it
(hard links: the launcher replaces a file by renaming its verified new version over it, so the template's
files are never written; checked after every run) and runs `brimharrow --prueba` against one of the two
views. Figures:

  bytes     what nginx sent for file contents and indexes ($body_bytes_sent), against what the changed
            blocks need: for each changed file with an index, the blocks of its new index that the old
            file (cut with the launcher's own chunker, bench/cortar.cpp) does not have, plus the index;
            for a changed file without one, the file
  time      wall time of the update, block against whole-file, on loopback and on the shaped link
  index     index bytes per GB of indexed content
  cutting   bench/cortar's pass over the largest file (read, cut and SHA-256 of every block), against
            sha256sum and openssl dgst -sha256 over the same file in the page cache

Called by bench/correr --bloques. The link part (enlace.py's namespaces and shaper) needs root; without
it only loopback runs.
"""
import argparse
import json
import os
import resource
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

import enlace as red
import medir as banco

AQUI = os.path.dirname(os.path.abspath(__file__))
SIN = "/sin-indices"
# The same tree without indexes. The nested location is chosen for an index, so its 404 wins over the
# rewrite; every other file is served from the tree's root.
SIN_INDICES = r"""        location ^~ /sin-indices/ {
            location ~ \.bloques$ { return 404; }
            rewrite ^/sin-indices/(.*)$ /$1 break;
        }
"""
MARCA = b"BRHBLQ1\n"
MINIMO_INDICE = 4 * 1024 * 1024  # contents below this have no index (bloques::tamanoMinimo)
FRACCION_LOCAL = 0.25  # below this share of the file found locally the launcher fetches it whole
OBJETIVO_BYTES = 1.5
OBJETIVO_TODO = 1.05
DESTINOS = (("1.0.1", "1 MiB in each large file, 16 bytes in 20 bundles"),
            ("1.0.2", "every byte of the large files"))
MODOS = (("bloques", "block update"), ("entero", "whole-file update"))
PASADAS_CORTE = 5


def sh(argv, **kw):
    return subprocess.run(argv, check=True, **kw)


# ---------------------------------------------------------------- the releases

class Publicacion:
    """1.0.0 (the benchmark's release), 1.0.1 and 1.0.2, published with indexes into a tree of their own."""

    def __init__(self, args, datos):
        self.raiz = os.path.join(args.salida, "datos", args.tamano, "bloques")
        self.publicado = os.path.join(self.raiz, "publicado")
        self.descargas = os.path.join(self.publicado, "descargas")
        self.v1 = datos.v1
        self.apps = {"1.0.0": datos.v1}
        for v in ("1.0.1", "1.0.2"):
            self.apps[v] = os.path.join(self.raiz, v, "Brimharrow.app")
        hecho = os.path.join(self.raiz, "listo")
        if not os.path.exists(hecho):
            shutil.rmtree(self.raiz, ignore_errors=True)
            print("making releases 1.0.1 and 1.0.2 (%s)…" % args.tamano, flush=True)
            for v, modo in (("1.0.1", "bloques"), ("1.0.2", "todo")):
                sh([sys.executable, os.path.join(AQUI, "generar.py"), modo, datos.v1, self.apps[v], v])
            publicar = os.path.join(args.build, "bin", "brimharrow-publicar")
            # In the order of their numbers: an update goes to a release signed later.
            for v in ("1.0.0", "1.0.1", "1.0.2"):
                sh([publicar, self.apps[v], self.publicado, "--version", v,
                    "--publicado", "2026-02-0%sT00:00:00Z" % (int(v[-1]) + 1)] + banco.firmar(args.build),
                   stdout=subprocess.DEVNULL)
                shutil.copy(os.path.join(self.descargas, "version.json"),
                            os.path.join(self.descargas, "version-%s.json" % v))
            with open(hecho, "w") as f:
                f.write("1.0.0 1.0.1 1.0.2\n")
        self.manifiestos = {}
        for v in ("1.0.0", "1.0.1", "1.0.2"):
            with open(os.path.join(self.descargas, "manifiestos", v + ".json")) as f:
                self.manifiestos[v] = json.load(f)["archivos"]
        self.version("1.0.0")

    def version(self, v):
        tmp = os.path.join(self.descargas, ".version.tmp")
        shutil.copy(os.path.join(self.descargas, "version-%s.json" % v), tmp)
        os.replace(tmp, os.path.join(self.descargas, "version.json"))

    def indice(self, sha):
        return os.path.join(self.descargas, "archivos", sha + ".bloques")


def leer_indice(ruta, tamano):
    """[(offset, length, sha256 hex)] of a published index, read from its binary form; and its size."""
    with open(ruta, "rb") as f:
        texto = f.read()
    if texto[:8] != MARCA:
        raise SystemExit("%s: not a block index" % ruta)
    _minimo, _medio, _maximo, declarado, n = struct.unpack_from("<IIIQQ", texto, 8)
    if declarado != tamano or len(texto) != 36 + 36 * n:
        raise SystemExit("%s: does not describe %d bytes" % (ruta, tamano))
    bloques, desde = [], 0
    for k in range(n):
        (largo,) = struct.unpack_from("<I", texto, 36 + 36 * k)
        bloques.append((desde, largo, texto[40 + 36 * k:72 + 36 * k].hex()))
        desde += largo
    if desde != tamano:
        raise SystemExit("%s: blocks add up to %d, not %d" % (ruta, desde, tamano))
    return bloques, len(texto)


def cortar_archivo(cortar, ruta):
    """The blocks the launcher's chunker finds in a local file: [(offset, length, sha256 hex)]."""
    salida = subprocess.run([cortar, "bloques", ruta], check=True, capture_output=True, text=True).stdout
    return [(int(d), int(l), s) for d, l, s in (linea.split() for linea in salida.splitlines())]


def necesidades(pub, cortar):
    """For each update from 1.0.0: per changed file, what a block update has to fetch at the least."""
    viejos = {a["ruta"]: a for a in pub.manifiestos["1.0.0"]}
    cortes = {}  # path -> blocks of the old file, cut locally
    r = {}
    for destino, _ in DESTINOS:
        filas = []
        for a in pub.manifiestos[destino]:
            o = viejos.get(a["ruta"])
            if o is not None and o["sha256"] == a["sha256"]:
                continue
            fila = dict(ruta=a["ruta"], tamano=a["tamano"], indice=0, faltan=a["tamano"], bloques=0,
                        bloques_faltan=0, con_indice=False, entero=True)
            ind = pub.indice(a["sha256"])
            if os.path.exists(ind):
                nuevos, largo = leer_indice(ind, a["tamano"])
                fila.update(con_indice=True, indice=largo, bloques=len(nuevos))
                if o is not None:
                    if a["ruta"] not in cortes:
                        cortes[a["ruta"]] = cortar_archivo(cortar, os.path.join(pub.v1, a["ruta"]))
                        # The old content's published index and the local cut must agree.
                        vi = pub.indice(o["sha256"])
                        if os.path.exists(vi) and leer_indice(vi, o["tamano"])[0] != cortes[a["ruta"]]:
                            raise SystemExit("the index of %s does not match its local cut" % a["ruta"])
                    tiene = {s for _, _, s in cortes[a["ruta"]]}
                    falta = [(d, n) for d, n, s in nuevos if s not in tiene]
                    local = a["tamano"] - sum(n for _, n in falta)
                    if local >= FRACCION_LOCAL * a["tamano"]:
                        fila.update(faltan=a["tamano"] - local, bloques_faltan=len(falta), entero=False)
            filas.append(fila)
        r[destino] = filas
    return r


def tamano_indices(pub):
    """Index bytes and the bytes of the contents they describe, over release 1.0.0."""
    indices = contenido = 0
    for a in pub.manifiestos["1.0.0"]:
        ind = pub.indice(a["sha256"])
        if os.path.exists(ind):
            indices += os.path.getsize(ind)
            contenido += a["tamano"]
    return indices, contenido


# ---------------------------------------------------------------- the runs

class Plantilla:
    """A folder with 1.0.0 installed by the launcher; each update works on a hard-linked copy."""

    def __init__(self, carpeta, lanzador, servidor, base):
        self.carpeta = carpeta
        shutil.rmtree(carpeta, ignore_errors=True)
        os.makedirs(carpeta)
        print("installing 1.0.0 into the template…", flush=True)
        banco.medir(["env", "BRIMHARROW_SERVIDOR=" + base, lanzador, "--prueba", carpeta], servidor,
                    esperar_hecho=True)
        self.huella = self.estado()

    def estado(self):
        r = {}
        for d, _, nombres in os.walk(self.carpeta):
            for n in nombres:
                s = os.lstat(os.path.join(d, n))
                r[os.path.join(d, n)] = (s.st_ino, s.st_size, s.st_mtime_ns)
        return r

    def copiar(self, destino):
        shutil.rmtree(destino, ignore_errors=True)
        sh(["cp", "-al", self.carpeta, destino])

    def intacta(self):
        if self.estado() != self.huella:
            raise SystemExit("the template %s was changed by an update: its copies are not hard links any more"
                             % self.carpeta)


class Corrida:
    """One update: banco.medir's figures, the requests sorted by kind, the link's received bytes, and from the
    access log how long after the update's first request the first content was asked for (everything before
    it: version, manifest, comparing, the indexes and cutting the old files)."""

    def __init__(self, m, lineas, recibidos=None):
        self.m, self.pared, self.recibidos = m, m.pared, recibidos
        # nginx logs a request when it ends: its start is $msec - $request_time. The phases, from the first
        # request's start: the manifest's end; the first request under archivos/ (an index, or its 404:
        # comparing and the reuse search are over); the first content (planning is over).
        pedidos = [(float(c[3]) - float(c[5]), float(c[3]), c[0].replace(SIN + "/", "/", 1)) for c in lineas]
        primero = min(t for t, _, _ in pedidos)
        nan = float("nan")
        manifiesto = [f for _, f, u in pedidos if u.startswith("/descargas/manifiestos/")]
        archivos = [t for t, _, u in pedidos if u.startswith("/descargas/archivos/")]
        contenidos = [t for t, _, u in pedidos if u.startswith("/descargas/archivos/") and not u.endswith(".bloques")]
        self.antes = min(contenidos) - primero if contenidos else nan
        self.fin_manifiesto = max(manifiesto) - primero if manifiesto else nan
        self.comparar = min(archivos) - primero - self.fin_manifiesto if archivos else nan
        self.planear = min(contenidos) - min(archivos) if contenidos else nan
        self.despues = self.pared - self.antes
        self.rangos = self.enteros = self.indices = self.sin_indice = self.otros = 0
        self.n_rangos = self.n_enteros = self.n_indices = 0
        for uri, estado, n in m.pedidos:
            if uri.startswith(SIN + "/"):
                uri = uri[len(SIN):]
            if not uri.startswith("/descargas/archivos/"):
                self.otros += n
            elif uri.endswith(".bloques"):
                if estado == 200:
                    self.indices += n
                    self.n_indices += 1
                else:
                    self.sin_indice += n  # the 404 bodies of a release without indexes
            elif estado == 206:
                self.rangos += n
                self.n_rangos += 1
            else:
                self.enteros += n
                self.n_enteros += 1
        self.archivos = self.rangos + self.enteros + self.indices + self.sin_indice


def comprobar(inst, pub, destino):
    """The changed files of the update as its manifest says (sha256sum), once per kind of update and place."""
    viejos = {a["ruta"]: a["sha256"] for a in pub.manifiestos["1.0.0"]}
    lista = ["%s  %s\n" % (a["sha256"], a["ruta"]) for a in pub.manifiestos[destino]
             if viejos.get(a["ruta"]) != a["sha256"]]
    app = os.path.join(inst, "Juego", "Brimharrow.app")
    p = subprocess.run(["sha256sum", "--quiet", "--strict", "-c", "-"], cwd=app, input="".join(lista), text=True,
                       capture_output=True)
    if p.returncode != 0:
        raise SystemExit("the update to %s left wrong files: %s" % (destino, p.stdout[-2000:]))


def actualizaciones(pub, servidor, plantilla, lanzador, base, trabajo, repeticiones, calentar, enlace=None,
                    prefijo=()):
    """Every update (1.0.1, 1.0.2) both ways, `repeticiones` times, block and whole-file in alternating order
    (after one untimed run of each when `calentar`); the first round's results are checked."""
    inst = os.path.join(trabajo, "instalacion")
    r = {(d, m): [] for d, _ in DESTINOS for m, _ in MODOS}

    def una(destino, modo):
        plantilla.copiar(inst)
        pub.version(destino)
        url = base + (SIN if modo == "entero" else "")
        r0 = enlace.recibidos() if enlace else None
        marca = servidor.marca()
        m = banco.medir(list(prefijo) + ["env", "BRIMHARROW_SERVIDOR=" + url, lanzador, "--prueba", inst],
                        servidor, esperar_hecho=True)
        c = Corrida(m, servidor.lineas(marca), enlace.recibidos() - r0 if enlace else None)
        plantilla.intacta()
        return c

    try:
        if calentar:
            for destino, _ in DESTINOS:
                for modo, _ in MODOS:
                    una(destino, modo)
        for n in range(repeticiones):
            print("  round %d/%d (load %s)" % (n + 1, repeticiones, banco.carga()), flush=True)
            for destino, _ in DESTINOS:
                modos = [m for m, _ in MODOS]
                for modo in (modos if n % 2 == 0 else modos[::-1]):
                    r[(destino, modo)].append(una(destino, modo))
                    if n == 0:
                        comprobar(inst, pub, destino)
    finally:
        pub.version("1.0.0")
        shutil.rmtree(inst, ignore_errors=True)
    return r


def velocidad_corte(cortar, archivo, veces):
    """Wall and CPU seconds per pass over one file in the page cache: the chunker (also its own timing of the
    cut), sha256sum and openssl dgst -sha256; the three alternate, one pass each per round. On a busy machine
    the CPU seconds are the steadier figure."""
    sh(["cat", archivo], stdout=subprocess.DEVNULL)
    r = {}
    for _ in range(veces):
        for clave, argv in (("cortar", [cortar, "velocidad", archivo, "1"]), ("sha256sum", ["sha256sum", archivo]),
                            ("openssl", ["openssl", "dgst", "-sha256", archivo])):
            u0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            p = sh(argv, capture_output=True, text=True)
            pared = time.perf_counter() - t0
            u1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            r.setdefault(clave, []).append(pared)
            r.setdefault(clave + "_cpu", []).append(u1.ru_utime + u1.ru_stime - u0.ru_utime - u0.ru_stime)
            if clave == "cortar":
                r.setdefault("cortar_propio", []).append(float(p.stdout.split()[0]))
    return r


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tamano", choices=["pequeno", "completo"], required=True)
    ap.add_argument("--repeticiones", type=int, required=True)
    ap.add_argument("--repeticiones-enlace", type=int, help="rounds over the link (default: --repeticiones)")
    ap.add_argument("--salida", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--puerto", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--clave", required=True)
    ap.add_argument("--cortar", required=True, help="bench/cortar.cpp, built")
    ap.add_argument("--sin-enlace", action="store_true", help="loopback only")
    args = ap.parse_args()
    for campo in ("salida", "build", "cert", "clave", "cortar"):
        setattr(args, campo, os.path.abspath(getattr(args, campo)))
    con_enlace = not args.sin_enlace
    if con_enlace and os.geteuid() != 0:
        raise SystemExit("the link part makes network namespaces: run as root, or pass --sin-enlace")
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda n, _f: sys.exit(128 + n))

    cargas = [banco.carga()]
    inicio = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    datos = banco.Datos(args)
    pub = Publicacion(args, datos)
    lanzador = os.path.join(args.build, "bin", "brimharrow")
    trabajo = os.path.join(args.salida, "bloques")
    os.makedirs(trabajo, exist_ok=True)

    print("what the updates need (the old files cut locally)…", flush=True)
    need = necesidades(pub, args.cortar)
    indices = tamano_indices(pub)
    grande = max(pub.manifiestos["1.0.0"], key=lambda a: a["tamano"])
    print("cutting speed over %s (%.0f MB, load %s)…" % (grande["ruta"], grande["tamano"] / 1e6, banco.carga()),
          flush=True)
    corte = velocidad_corte(args.cortar, os.path.join(pub.v1, grande["ruta"]), PASADAS_CORTE)
    cargas.append(banco.carga())

    res = {}
    base = "https://127.0.0.1:%d" % args.puerto
    servidor = banco.Nginx(args, pub.publicado, carpeta="nginx-bloques", extra=SIN_INDICES)
    try:
        plantilla = Plantilla(os.path.join(trabajo, "plantilla"), lanzador, servidor, base)
        print("updates on loopback (load %s)…" % banco.carga(), flush=True)
        res["loopback"] = actualizaciones(pub, servidor, plantilla, lanzador, base, trabajo, args.repeticiones,
                                          calentar=True)
    finally:
        servidor.parar()
    cargas.append(banco.carga())

    if con_enlace:
        enlace = red.Enlace()
        servidor = None
        try:
            servidor = banco.Nginx(args, pub.publicado, escuchar="%s:443" % red.IP_SERVIDOR,
                                   prefijo=["ip", "netns", "exec", red.NS_SERVIDOR], carpeta="nginx-bloques-enlace",
                                   extra=SIN_INDICES)
            print("updates over the %d Mbit/s link (load %s)…" % (red.MBIT, banco.carga()), flush=True)
            # The server's files are in the page cache since the loopback runs: no warm-up over the link.
            res["enlace"] = actualizaciones(pub, servidor, plantilla, lanzador, red.BASE, trabajo,
                                            args.repeticiones_enlace or args.repeticiones, calentar=False,
                                            enlace=enlace, prefijo=red.EN_CLIENTE)
        finally:
            if servidor is not None:
                servidor.parar()
            enlace.cerrar()
        cargas.append(banco.carga())
    informe(args, pub, need, indices, grande, corte, res, inicio, cargas)


# ---------------------------------------------------------------- the tables

def informe(args, pub, need, indices, grande, corte, res, inicio, cargas):
    lineas = []
    w = lineas.append
    total = sum(a["tamano"] for a in pub.manifiestos["1.0.0"])
    reps = {k: len(v[("1.0.1", "bloques")]) for k, v in res.items()}
    w("Block updates · %s: %d files, %.2f GB · %s · %s"
      % (args.tamano, len(pub.manifiestos["1.0.0"]), total / 1e9, inicio,
         ", ".join("%s: %d runs each, medians" % (k, n) for k, n in reps.items())))
    w("machine: %s · %d cores · %s · %s · load %s" % (banco.cpu_modelo(), len(os.sched_getaffinity(0)), banco.memoria(),
                                                     banco.disco(args.salida), " → ".join(cargas)))
    w("")

    def med(cs, campo="pared"):
        return statistics.median(getattr(c, campo) for c in cs)

    def mb(n):
        return "%.2f MB" % (n / 1e6)

    # What changed and what it needs
    w("| update from 1.0.0 | changed files (with an index) | changed bytes, whole files | needed: missing blocks + "
      "indexes + files without an index |")
    w("|---|---|---:|---|")
    for destino, que in DESTINOS:
        filas = need[destino]
        entero = sum(f["tamano"] for f in filas)
        faltan = sum(f["faltan"] for f in filas)
        ind = sum(f["indice"] for f in filas)
        con = [f for f in filas if f["con_indice"]]
        w("| %s (%s) | %d (%d) | %s | %s = %s of %d blocks + %s of indexes + %s whole%s |"
          % (destino, que, len(filas), len(con), mb(entero), mb(faltan + ind),
             mb(sum(f["faltan"] for f in con if not f["entero"])), sum(f["bloques_faltan"] for f in con),
             mb(ind), mb(sum(f["faltan"] for f in filas if f["entero"])),
             "" if all(not f["entero"] for f in con) else
             " (%d indexed file(s) under %d%% local: whole)" % (sum(1 for f in con if f["entero"]),
                                                                 100 * FRACCION_LOCAL)))
    w("")

    # Bytes
    w("| place | update | way | file and index bytes nginx sent (median) | range requests; whole files; indexes "
      "| against the need | goal | met |")
    w("|---|---|---|---:|---|---:|---|---|")
    for lugar, r in res.items():
        for destino, _ in DESTINOS:
            necesita = sum(f["faltan"] + f["indice"] for f in need[destino])
            for modo, que in MODOS:
                cs = r[(destino, modo)]
                b = med(cs, "archivos")
                razon = b / necesita
                meta = "≤ %.1f×" % OBJETIVO_BYTES if (modo == "bloques" and destino == "1.0.1") else ""
                w("| %s | %s | %s | %s | %d (%s); %d (%s); %d (%s)%s | %.2f× | %s | %s |"
                  % (lugar, destino, que, mb(b), med(cs, "n_rangos"), mb(med(cs, "rangos")), med(cs, "n_enteros"),
                     mb(med(cs, "enteros")), med(cs, "n_indices"), mb(med(cs, "indices")),
                     "; 404s %d bytes" % med(cs, "sin_indice") if modo == "entero" else "", razon, meta,
                     si(razon <= OBJETIVO_BYTES) if meta else ""))
    w("")

    # Time
    w("| place | update | block update s (range) | whole-file update s (range) | block ÷ whole | goal | met "
      "| first content asked for after, s, block / whole | CPU s block / whole | peak RSS MB block / whole |%s"
      % (" link MB received block / whole |" if "enlace" in res else ""))
    w("|---|---|---:|---:|---:|---|---|---:|---:|---:|%s" % ("---:|" if "enlace" in res else ""))
    for lugar, r in res.items():
        for destino, _ in DESTINOS:
            b, e = r[(destino, "bloques")], r[(destino, "entero")]
            razon = med(b) / med(e)
            meta = "≤ %.2f×" % OBJETIVO_TODO if destino == "1.0.2" else ""
            extra = ""
            if lugar == "enlace":
                extra = " %.1f / %.1f |" % (med(b, "recibidos") / 1e6, med(e, "recibidos") / 1e6)
            elif "enlace" in res:
                extra = " |"
            w("| %s | %s | %.2f (%.2f–%.2f) | %.2f (%.2f–%.2f) | %.2f× | %s | %s | %.2f / %.2f | %.2f / %.2f "
              "| %.0f / %.0f |%s"
              % (lugar, destino, med(b), min(c.pared for c in b), max(c.pared for c in b), med(e),
                 min(c.pared for c in e), max(c.pared for c in e), razon, meta,
                 si(razon <= OBJETIVO_TODO) if meta else "", med(b, "antes"), med(e, "antes"),
                 med([c.m for c in b], "cpu"),
                 med([c.m for c in e], "cpu"), max(c.m.rss_kb for c in b) / 1024, max(c.m.rss_kb for c in e) / 1024,
                 extra))
    w("")

    # Where the time goes
    w("| place | update | way | to the manifest's end s | comparing and the reuse search s | planning s (indexes, "
      "cutting the old files) | first content to the end s |")
    w("|---|---|---|---:|---:|---:|---:|")
    for lugar, r in res.items():
        for destino, _ in DESTINOS:
            for modo, que in MODOS:
                cs = r[(destino, modo)]
                w("| %s | %s | %s | %.2f | %.2f | %.2f | %.2f |" % (lugar, destino, que, med(cs, "fin_manifiesto"),
                                                                  med(cs, "comparar"), med(cs, "planear"),
                                                                  med(cs, "despues")))
    w("")

    # Index size and cutting speed
    ind, contenido = indices
    w("| figure | value |")
    w("|---|---|")
    w("| index size | %d bytes for %.2f GB of indexed content (%d files ≥ 4 MiB): %.0f KB per GB (%.3f%%); "
      "%.3f%% of the whole release |" % (ind, contenido / 1e9,
                                         sum(1 for a in pub.manifiestos["1.0.0"] if os.path.exists(pub.indice(a["sha256"]))),
                                         ind / (contenido / 1e9) / 1e3, 100 * ind / contenido, 100 * ind / total))
    n = grande["tamano"]
    mediana = statistics.median
    for clave, que in (("cortar", "cut + SHA-256 per block (bench/cortar, the launcher's `bloquesDe`)"),
                       ("sha256sum", "sha256sum"), ("openssl", "openssl dgst -sha256")):
        v, cpu = corte[clave], corte[clave + "_cpu"]
        if clave == "cortar":
            extra = "; its own timing of the cut %.2f GB/s" % (n / mediana(corte["cortar_propio"]) / 1e9)
        else:
            extra = "; the chunker's speed is %.2f× this (%.2f× by CPU s)" % (
                mediana(v) / mediana(corte["cortar"]), mediana(cpu) / mediana(corte["cortar_cpu"]))
        w("| %s over %s (%.0f MB, page cache), one process, median of %d | %.2f GB/s of wall time (%.2f–%.2f), "
          "%.2f GB per CPU s%s |"
          % (que, os.path.basename(grande["ruta"]), n / 1e6, len(v), n / mediana(v) / 1e9, n / max(v) / 1e9,
             n / min(v) / 1e9, n / mediana(cpu) / 1e9, extra))

    texto = "\n".join(lineas)
    print("\n" + texto)
    nombre = os.path.join(args.salida, "resultados-bloques-%s.md" % args.tamano)
    with open(nombre, "w") as f:
        f.write(texto + "\n")
    print("\n(written to %s)" % nombre)


def si(condicion):
    return "yes" if condicion else "**no**"


if __name__ == "__main__":
    main()
