#!/usr/bin/env python3
"""Three mirrors, each behind its own 50 Mbit/s link: the launcher's full install side by side with aria2c
given the same three mirrors for every file, in interleaved rounds; then two installs with a mirror cut at half:
its link taken down in one, its nginx stopped in the other.

Five network namespaces: the client's (the launcher and aria2c run there), the release server's and one per
mirror. Each of the other four is joined to the client's by its own veth pair, both ends shaped to 50 Mbit/s
with tc's tbf, segmentation offload off (every frame at most 1514 bytes, counted with its headers):

  release server   brimharrow-espejos-s    192.0.2.1 (TLS, the pinned certificate; the signed documents)
  mirror 1..3      brimharrow-espejos-eN   192.0.2.5, .9, .13 (plain HTTP, a copy of the release tree)

The release is published with `--espejo http://192.0.2.5` (and the other two), signed with the build's root,
so the mirrors are the ones the signed version document names. Every client-side end's received bytes come
from /proc/<pid>/net/dev of a `sleep` kept in the client's namespace.

Called by bench/correr --espejos, which builds a launcher that pins the run's certificate and defaults to
https://192.0.2.1. `espejos.py --quitar` removes the namespaces (and whatever still runs in them) and nothing
else; bench/correr runs it on any exit.
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

import medir as banco

PREFIJO = "brimharrow-espejos-"
NS_CLIENTE = PREFIJO + "c"
# The far end of each link: 0 is the release server, 1..3 the mirrors.
NS_LEJOS = [PREFIJO + "s", PREFIJO + "e1", PREFIJO + "e2", PREFIJO + "e3"]
ESPEJOS = (1, 2, 3)
VETH_LEJOS = "bhe-lejos"
EN_CLIENTE = ["ip", "netns", "exec", NS_CLIENTE]

MBIT = 50
ENLACE = MBIT * 1_000_000 / 8  # bytes per second of Ethernet frames on one link
# The most one link carries of plain HTTP bodies through TCP: 1448 bytes of payload per 1514-byte frame.
TECHO = ENLACE * 1448 / 1514
META = 0.90  # of what the three mirrors' links offer together
CORTADO = 2  # the mirror whose link goes down at half
PARADO = 3  # the mirror whose nginx is stopped at half, in another install


def ip_lejos(i):
    return "192.0.2.%d" % (4 * i + 1)


def ip_cerca(i):
    return "192.0.2.%d" % (4 * i + 2)


def veth_cerca(i):
    return "bhe-%d" % i


def url_espejo(i):
    return "http://%s" % ip_lejos(i)


def sh(argv, **kw):
    return subprocess.run(argv, check=True, **kw)


def ahora():
    return time.monotonic()


# ---------------------------------------------------------------- the links

def quitar():
    """Ends every process left in the run's namespaces (all of them this benchmark's) and removes them."""
    banco.quitar_espacios([NS_CLIENTE] + NS_LEJOS)


class Enlaces:
    """The namespaces and the four shaped veth pairs; the client's counters through a sleeping process."""

    def __init__(self):
        quitar()  # left by a run that was killed
        self.centinela = None
        try:
            for ns in [NS_CLIENTE] + NS_LEJOS:
                sh(["ip", "netns", "add", ns])
                sh(["ip", "-n", ns, "link", "set", "lo", "up"])
            for i, ns in enumerate(NS_LEJOS):
                sh(["ip", "link", "add", VETH_LEJOS, "netns", ns, "type", "veth",
                    "peer", "name", veth_cerca(i), "netns", NS_CLIENTE])
                for n, dev, ip in ((ns, VETH_LEJOS, ip_lejos(i)), (NS_CLIENTE, veth_cerca(i), ip_cerca(i))):
                    sh(["ip", "-n", n, "addr", "add", ip + "/30", "dev", dev])
                    sh(["ip", "-n", n, "link", "set", dev, "up"])
                    sh(["ip", "netns", "exec", n, "ethtool", "-K", dev, "tso", "off", "gso", "off", "gro", "off"],
                       stdout=subprocess.DEVNULL)
                    self.formar(n, dev)
            self.centinela = subprocess.Popen(EN_CLIENTE + ["sleep", "infinity"])
            time.sleep(0.1)
            self.recibidos()
        except BaseException:
            self.cerrar()
            raise

    @staticmethod
    def formar(ns, dev):
        # The queue and burst of the 100 Mbit/s link's bench (50 ms at most; 64 KB, 10 ms at the rate).
        sh(["tc", "-n", ns, "qdisc", "replace", "dev", dev, "root", "tbf", "rate", "%dmbit" % MBIT,
            "burst", "64kb", "latency", "50ms"])

    def recibidos(self):
        """Bytes received by the client's end of each link, Ethernet headers included: [server, e1, e2, e3]."""
        por_nombre = {}
        with open("/proc/%d/net/dev" % self.centinela.pid) as f:
            for linea in f:
                nombre, _, resto = linea.partition(":")
                if resto:
                    por_nombre[nombre.strip()] = int(resto.split()[0])
        return [por_nombre[veth_cerca(i)] for i in range(len(NS_LEJOS))]

    def cortar(self, i):
        sh(["ip", "-n", NS_CLIENTE, "link", "set", veth_cerca(i), "down"])

    def reponer(self, i):
        sh(["ip", "-n", NS_CLIENTE, "link", "set", veth_cerca(i), "up"])
        self.formar(NS_CLIENTE, veth_cerca(i))

    def cerrar(self):
        if self.centinela is not None:
            self.centinela.kill()
            self.centinela.wait()
        quitar()


# ---------------------------------------------------------------- the release

class Release:
    """The release of this run (generar.py espejos), published once with the three mirrors named and signed
    with the build's root."""

    def __init__(self, args):
        self.raiz = os.path.join(args.salida, "datos", "espejos")
        app = os.path.join(self.raiz, "v1", "Brimharrow.app")
        self.publicado = os.path.join(self.raiz, "publicado")
        listo = os.path.join(self.raiz, "listo")
        if not os.path.exists(listo):
            if not os.path.exists(os.path.join(app, "Contents", "Info.plist")):
                shutil.rmtree(app, ignore_errors=True)
                print("generating the release of the mirror run…", flush=True)
                sh([sys.executable, os.path.join(banco.AQUI, "generar.py"), "base", "espejos", app])
            shutil.rmtree(self.publicado, ignore_errors=True)
            espejos = [a for i in ESPEJOS for a in ("--espejo", url_espejo(i))]
            sh([os.path.join(args.build, "bin", "brimharrow-publicar"), app, self.publicado, "--version", "1.0.0",
                "--publicado", "2026-01-01T00:00:00Z"] + espejos + banco.firmar(args.build),
               stdout=subprocess.DEVNULL)
            with open(listo, "w") as f:
                f.write("1.0.0\n")
        with open(os.path.join(self.publicado, "descargas", "manifiestos", "1.0.0.json")) as f:
            self.archivos = json.load(f)["archivos"]
        self.total = sum(a["tamano"] for a in self.archivos)


# ---------------------------------------------------------------- the run

class Corrida:
    """One timed command: wall time, CPU, peak RSS; the bytes each link carried; each server's requests."""

    def __init__(self, medida, recibidos, pedidos):
        self.m, self.recibidos, self.pedidos = medida, recibidos, pedidos
        self.pared = medida.pared

    def cable(self):
        return sum(self.recibidos)

    def archivos(self, i):
        return sum(n for u, _, n in self.pedidos[i] if u.startswith("/descargas/archivos/"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quitar", action="store_true", help="only remove the namespaces and what runs in them")
    ap.add_argument("--repeticiones", type=int)
    ap.add_argument("--salida")
    ap.add_argument("--build")
    ap.add_argument("--cert")
    ap.add_argument("--clave")
    args = ap.parse_args()
    if args.quitar:
        quitar()
        return
    if None in (args.repeticiones, args.salida, args.build, args.cert, args.clave):
        ap.error("--repeticiones, --salida, --build, --cert and --clave are needed")
    for campo in ("salida", "build", "cert", "clave"):
        setattr(args, campo, os.path.abspath(getattr(args, campo)))
    if os.geteuid() != 0:
        raise SystemExit("bench/correr --espejos makes network namespaces: run it as root")
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda n, _f: sys.exit(128 + n))

    carga_inicio = banco.carga()
    release = Release(args)
    enlaces = Enlaces()
    servidores = []
    try:
        for i, ns in enumerate(NS_LEJOS):
            servidores.append(banco.Nginx(
                args, release.publicado, escuchar="%s:%d" % (ip_lejos(i), 443 if i == 0 else 80),
                prefijo=["ip", "netns", "exec", ns], carpeta="espejos/nginx-%s" % ns[len(PREFIJO):], tls=i == 0))
        res = correr(args, release, servidores, enlaces)
    finally:
        for s in servidores:
            s.parar()
        enlaces.cerrar()
    informe(args, release, res, carga_inicio)


def correr(args, release, servidores, enlaces):
    lanzador = os.path.join(args.build, "bin", "brimharrow")
    trabajo = os.path.join(args.salida, "espejos")
    inst = os.path.join(trabajo, "instalacion")
    pares = os.path.join(trabajo, "pares")
    # The launcher's own folders: no preferences of this machine's user (a local mirror) reach the run.
    entorno = {k: v for k, v in os.environ.items()
               if not k.startswith("BRIMHARROW_") and k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    for v, d in (("HOME", "casa"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "estado"),
                 ("XDG_CACHE_HOME", "cache")):
        entorno[v] = os.path.join(trabajo, d)
        shutil.rmtree(entorno[v], ignore_errors=True)
        os.makedirs(entorno[v])

    # aria2c's input: every file with the three mirrors' URLs (tab-separated: one download from any of them).
    lista = os.path.join(trabajo, "aria2.txt")
    with open(lista, "w") as a:
        for f in release.archivos:
            urls = ["%s/descargas/archivos/%s" % (url_espejo(i), f["sha256"]) for i in ESPEJOS]
            a.write("%s\n  dir=%s\n  out=%s\n  checksum=sha-256=%s\n" % ("\t".join(urls), pares, f["ruta"],
                                                                          f["sha256"]))
    aria2 = ["aria2c", "-i", lista, "-j6", "--file-allocation=none", "--auto-file-renaming=false",
             "--allow-overwrite=true", "--console-log-level=error", "--summary-interval=0",
             "--download-result=hide", "-q"]

    def vaciar():
        for c in (inst, pares):
            shutil.rmtree(c, ignore_errors=True)
        os.makedirs(inst)

    def medir(argv, **kw):
        marcas = [s.marca() for s in servidores]
        r0 = enlaces.recibidos()
        m = banco.medir(EN_CLIENTE + argv, servidores[0], env=entorno, **kw)
        r1 = enlaces.recibidos()
        return Corrida(m, [b - a for a, b in zip(r0, r1)], [s.pedidos(k) for s, k in zip(servidores, marcas)])

    def lanzar():
        return medir([lanzador, "--prueba", inst], esperar_hecho=True)

    print("warming up…", flush=True)
    vaciar()
    lanzar()
    vaciar()
    medir(aria2)
    res = dict(inst=[], aria2=[])
    for n in range(args.repeticiones):
        print("round %d/%d (load %s)" % (n + 1, args.repeticiones, banco.carga()), flush=True)
        lados = [("inst", lanzar), ("aria2", lambda: medir(aria2))]
        for clave, correr_lado in (lados if n % 2 == 0 else lados[::-1]):
            vaciar()
            res[clave].append(correr_lado())
    res["cable_limpio"] = statistics.median(c.cable() for c in res["inst"])

    # ---- one mirror cut once half of a clean install's bytes have crossed the links: its link taken down,
    # then (another install) another mirror's nginx stopped; each stays so until the install ends.
    plazo = release.total / (3 * TECHO) * 6 + 120

    def a_la_mitad(nombre, cortar, reponer):
        corte = {}
        vaciar()
        sh(["sync"])
        marcas = [s.marca() for s in servidores]
        r0 = enlaces.recibidos()
        muestras = []
        ruta_salida = os.path.join(trabajo, "corte-%s-salida.txt" % nombre)
        t0 = ahora()
        with open(ruta_salida, "w") as salida:
            p = subprocess.Popen(EN_CLIENTE + [lanzador, "--prueba", inst], env=entorno, stdout=salida,
                                 stderr=subprocess.STDOUT)
            try:
                while p.poll() is None and ahora() - t0 < plazo:
                    r = [b - a for a, b in zip(r0, enlaces.recibidos())]
                    muestras.append((ahora() - t0, r))
                    if "cortado" not in corte and sum(r) >= res["cable_limpio"] / 2:
                        cortar()
                        corte.update(cortado=ahora() - t0, antes=r)
                    time.sleep(0.1)
                if p.poll() is None:
                    p.kill()
                p.wait()
            finally:
                if "cortado" in corte:
                    reponer()
        corte["pared"] = ahora() - t0
        corte["recibidos"] = [b - a for a, b in zip(r0, enlaces.recibidos())]
        corte["pedidos"] = [s.pedidos(k) for s, k in zip(servidores, marcas)]
        with open(ruta_salida) as f:
            corte["salida"] = f.read()
        corte["hecho"] = p.returncode == 0 and "HECHO" in corte["salida"]
        with open(os.path.join(trabajo, "muestras-corte-%s.txt" % nombre), "w") as f:
            f.writelines("%.2f %s\n" % (t, " ".join(str(b) for b in r)) for t, r in muestras)
        return corte

    print("mirror %d's link taken down at half (load %s)…" % (CORTADO, banco.carga()), flush=True)
    res["enlace"] = a_la_mitad("enlace", lambda: enlaces.cortar(CORTADO), lambda: enlaces.reponer(CORTADO))
    print("mirror %d's nginx stopped at half (load %s)…" % (PARADO, banco.carga()), flush=True)
    res["nginx"] = a_la_mitad("nginx", servidores[PARADO].parar, servidores[PARADO].arrancar)
    vaciar()
    return res


# ---------------------------------------------------------------- the table

def informe(args, release, res, carga_inicio):
    lineas = []
    w = lineas.append
    total = release.total
    ofrecido = 3 * ENLACE
    w("Brimharrow from three mirrors, each behind its own %d Mbit/s link (tbf, veth from its own network namespace, "
      "plain HTTP), the release server on a fourth (TLS) · %d files, %.1f MB · %d interleaved rounds, medians"
      % (MBIT, len(release.archivos), total / 1e6, args.repeticiones))
    w("machine: %s · %d cores · %s · %s · load at start %s, at end %s"
      % (banco.cpu_modelo(), len(os.sched_getaffinity(0)), banco.memoria(), banco.disco(args.salida), carga_inicio,
         banco.carga()))
    w("the three links: %.2f MB/s of Ethernet frames together; at most %.2f MB/s of HTTP bodies through TCP (1448 "
      "bytes a 1514-byte frame); a clean install by the launcher made the client's ends receive %.1f MB"
      % (ofrecido / 1e6, 3 * TECHO / 1e6, res["cable_limpio"] / 1e6))
    w("")
    w("| full install | tool | median s | range s | MB/s | of 150 Mbit/s | of the TCP ceiling | launcher ÷ tool "
      "| goal | met | CPU s | peak RSS MB | file MB from the server, mirror 1, 2, 3 |")
    w("|---|---|---:|---:|---:|---:|---:|---:|---|---|---:|---:|---|")

    def med(cs, f):
        return statistics.median(f(c) for c in cs)

    t_inst = med(res["inst"], lambda c: c.pared)
    for clave, quien in (("inst", "`brimharrow --prueba`"), ("aria2", "aria2c -j6, the three mirrors per file")):
        cs = res[clave]
        t = med(cs, lambda c: c.pared)
        v = [c.pared for c in cs]
        fraccion = total / t / ofrecido
        reparto = ", ".join("%.0f" % (med(cs, lambda c, i=i: c.archivos(i)) / 1e6) for i in range(4))
        w("| | %s | %.2f | %.2f–%.2f | %.2f | %.1f%% | %.1f%% | %s | %s | %s | %.2f | %.0f | %s |"
          % (quien, t, min(v), max(v), total / t / 1e6, 100 * fraccion, 100 * total / t / (3 * TECHO),
             "" if clave == "inst" else "%.2f×" % (t_inst / t),
             "≥ %d%%" % (100 * META) if clave == "inst" else "(peer)",
             si(fraccion >= META) if clave == "inst" else "", med(cs, lambda c: c.m.cpu),
             max(c.m.rss_kb for c in cs) / 1024, reparto))
    w("")

    w("| scenario (once each) | figure | goal | met |")
    w("|---|---|---|---|")
    for clave, que in (("enlace", "mirror %d's link taken down at half" % CORTADO),
                       ("nginx", "mirror %d's nginx stopped at half" % PARADO)):
        c = res[clave]
        if "cortado" not in c:
            w("| %s | **the install ended before half had crossed** | | **no** |" % que)
            continue
        w("| %s: the install | %s in %.1f s (cut %.1f s in; a clean install %.1f s) | finishes | %s |"
          % (que, "finished" if c["hecho"] else "**failed**: " + (c["salida"].strip().splitlines() or [""])[-1],
             c["pared"], c["cortado"], t_inst, si(c["hecho"])))
        cable = sum(c["recibidos"])
        w("| %s: bytes the client's ends of the four links received vs a clean install's %d | %d (%+.3f%%) "
          "| ≤ +1%% | %s |" % (que, res["cable_limpio"], cable, 100 * (cable - res["cable_limpio"]) / res["cable_limpio"],
                               si(cable <= 1.01 * res["cable_limpio"])))
        w("| %s: what each link carried, server, mirror 1, 2, 3 (MB on the wire; before the cut) | %s (%s) "
          "| (for reference) | |"
          % (que, ", ".join("%.1f" % (b / 1e6) for b in c["recibidos"]),
             ", ".join("%.1f" % (b / 1e6) for b in c["antes"])))
        rangos = [sum(1 for u, e, _ in ps if u.startswith("/descargas/archivos/") and e == 206) for ps in c["pedidos"]]
        w("| %s: range requests (206) at the server, mirror 1, 2, 3 | %s | (for reference) | |"
          % (que, ", ".join(str(n) for n in rangos)))
    texto = "\n".join(lineas)
    print("\n" + texto)
    nombre = os.path.join(args.salida, "resultados-espejos.md")
    with open(nombre, "w") as f:
        f.write(texto + "\n")
    print("\n(written to %s; the cuts' counter readings in %s/espejos/muestras-corte-*.txt)" % (nombre, args.salida))


def si(condicion):
    return "yes" if condicion else "**no**"


if __name__ == "__main__":
    main()
