#!/usr/bin/env python3
"""Runs the benchmark scenarios side by side with the peer tools and prints one table.

Called by bench/correr, which installs the tools, builds the launcher and passes the paths.
Everything it makes lives under the output folder (git-ignored).
"""
import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

import escritorio

AQUI = os.path.dirname(os.path.abspath(__file__))


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=isinstance(cmd, str), check=True, **kw)


def firmar(build):
    """The publisher's options that sign with the build's development root, which the launcher it builds
    trusts (none when the build has none)."""
    clave = os.path.join(build, "claves", "raiz.pem")
    return ["--firmar", clave] if os.path.exists(clave) else []


def quitar_espacios(nombres):
    """Ends every process left in the network namespaces `nombres` (all of them a benchmark's own) and
    removes them; those that do not exist are passed over."""
    existentes = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout.split()
    for ns in nombres:
        if ns not in existentes:
            continue
        for senal in (signal.SIGTERM, signal.SIGKILL):
            pids = [int(p) for p in subprocess.run(["ip", "netns", "pids", ns], capture_output=True,
                                                   text=True).stdout.split()]
            for p in pids:
                try:
                    os.kill(p, senal)
                except OSError:
                    pass
            fin = time.monotonic() + 5
            while pids and time.monotonic() < fin:
                pids = [p for p in pids if os.path.exists("/proc/%d" % p)]
                time.sleep(0.05)
            if not pids:
                break
        subprocess.run(["ip", "netns", "del", ns], check=False)


def salida_de(cmd):
    return subprocess.run(cmd, shell=isinstance(cmd, str), check=True, capture_output=True, text=True).stdout


def carga():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# ---------------------------------------------------------------- data and server

class Datos:
    """The two releases (1.0.0 and 1.0.1 with 5% of the files changed), published into one tree."""

    def __init__(self, args):
        self.raiz = os.path.join(args.salida, "datos", args.tamano)
        self.v1 = os.path.join(self.raiz, "v1", "Brimharrow.app")
        self.v2 = os.path.join(self.raiz, "v2", "Brimharrow.app")
        self.publicado = os.path.join(self.raiz, "publicado")
        self.descargas = os.path.join(self.publicado, "descargas")
        hecho = os.path.join(self.raiz, "listo")
        if not os.path.exists(hecho):
            shutil.rmtree(self.raiz, ignore_errors=True)
            print("generating the synthetic release (%s)…" % args.tamano, flush=True)
            sh([sys.executable, os.path.join(AQUI, "generar.py"), "base", args.tamano, self.v1])
            cambiados = salida_de([sys.executable, os.path.join(AQUI, "generar.py"), "cambiar",
                                   self.v1, self.v2, "1.0.1"]).strip()
            publicar = os.path.join(args.build, "bin", "brimharrow-publicar")
            # In the order of their numbers: an update goes to a release signed later.
            for app, version in ((self.v1, "1.0.0"), (self.v2, "1.0.1")):
                sh([publicar, app, self.publicado, "--version", version,
                    "--publicado", "2026-01-0%sT00:00:00Z" % version[-1]] + firmar(args.build),
                   stdout=subprocess.DEVNULL)
                shutil.copy(os.path.join(self.descargas, "version.json"),
                            os.path.join(self.descargas, "version-%s.json" % version))
            with open(hecho, "w") as f:
                f.write(cambiados)
        with open(hecho) as f:
            self.bytes_cambiados = int(f.read())
        self.manifiestos = {}
        for v in ("1.0.0", "1.0.1"):
            with open(os.path.join(self.descargas, "manifiestos", v + ".json")) as f:
                self.manifiestos[v] = json.load(f)["archivos"]
        self.archivos = self.manifiestos["1.0.0"]
        self.total = sum(a["tamano"] for a in self.archivos)
        self.version("1.0.0")

    def version(self, v):
        """Makes the server name release v (atomically, as the publisher does)."""
        tmp = os.path.join(self.descargas, ".version.tmp")
        shutil.copy(os.path.join(self.descargas, "version-%s.json" % v), tmp)
        os.replace(tmp, os.path.join(self.descargas, "version.json"))


class Nginx:
    """nginx serving `publicado` over TLS on `escuchar` (default 127.0.0.1 and the run's port); `prefijo` goes
    before its command line (for instance `ip netns exec NAME` to start it in a network namespace); `extra`
    goes into the server block (more locations); `tls=False` serves plain HTTP (a mirror of the tree)."""

    def __init__(self, args, publicado, escuchar=None, prefijo=(), carpeta="nginx", extra="", tls=True):
        self.dir = os.path.join(args.salida, carpeta)
        os.makedirs(self.dir, exist_ok=True)
        self.log = os.path.join(self.dir, "acceso.log")
        conf = os.path.join(self.dir, "nginx.conf")
        escuchar = escuchar or "127.0.0.1:%d" % args.puerto
        if tls:
            escucha = ("        listen %s ssl http2;\n        ssl_certificate %s;\n        ssl_certificate_key %s;\n"
                       "        ssl_session_cache shared:SSL:10m;\n" % (escuchar, args.cert, args.clave))
        else:
            escucha = "        listen %s;\n" % escuchar
        usuario = "user root;\n" if os.geteuid() == 0 else ""
        with open(conf, "w") as f:
            f.write("""%(usuario)sworker_processes auto;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log warn;
events { worker_connections 1024; }
http {
    default_type application/octet-stream;
    log_format bytes '$request_uri $status $body_bytes_sent $msec $connection_time $request_time';
    access_log %(log)s bytes;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 65;
    keepalive_requests 100000;
    client_body_temp_path %(dir)s/tmp;
    proxy_temp_path %(dir)s/tmp;
    fastcgi_temp_path %(dir)s/tmp;
    uwsgi_temp_path %(dir)s/tmp;
    scgi_temp_path %(dir)s/tmp;
    server {
%(escucha)s        root %(raiz)s;
%(extra)s    }
}
""" % dict(usuario=usuario, dir=self.dir, log=self.log, escucha=escucha, raiz=publicado, extra=extra))
        os.makedirs(os.path.join(self.dir, "tmp"), exist_ok=True)
        self.parar_anterior(conf)
        if os.path.exists(self.log):
            os.remove(self.log)
        self.argv = list(prefijo) + ["nginx", "-p", self.dir, "-c", conf, "-g", "daemon off;"]
        self.arrancar()

    def arrancar(self):
        """Starts it (again, after parar: its log goes on)."""
        self.proc = subprocess.Popen(self.argv)
        for _ in range(100):
            if self.trabajadores():
                break
            time.sleep(0.05)
        if not self.trabajadores():
            raise SystemExit("nginx did not start (see %s/error.log)" % self.dir)

    def parar_anterior(self, conf):
        """Stops an nginx left running with this configuration by a run that was killed."""
        try:
            with open(os.path.join(self.dir, "nginx.pid")) as f:
                pid = int(f.read())
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if conf.encode() not in f.read():
                    return
            os.kill(pid, 15)
            for _ in range(100):
                if not os.path.exists("/proc/%d" % pid):
                    break
                time.sleep(0.05)
        except (OSError, ValueError):
            pass

    def trabajadores(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    def cpu(self):
        """CPU seconds used so far by the worker processes."""
        t = 0
        for p in self.trabajadores():
            try:
                with open("/proc/%d/stat" % p) as f:
                    campos = f.read().rsplit(")", 1)[1].split()
                t += int(campos[11]) + int(campos[12])
            except OSError:
                pass
        return t / os.sysconf("SC_CLK_TCK")

    def marca(self):
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def lineas(self, desde):
        """The fields of each complete log line written since `desde`: uri, status, body bytes, the time the
        line was written, the connection's age then and the request's time (seconds)."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            f.seek(desde)
            texto = f.read().decode()
        return [l.split() for l in texto[:texto.rfind("\n") + 1].splitlines()]

    def pedidos(self, desde):
        """(uri, status, body bytes) of the requests logged since `desde`."""
        time.sleep(0.05)  # the log line is written after the response
        return [(uri, int(estado), int(n)) for uri, estado, n, *_ in self.lineas(desde)]

    def parar(self):
        self.proc.terminate()
        self.proc.wait()


# ---------------------------------------------------------------- measuring

class Medida:
    def __init__(self, pared, cpu, rss_kb, servidor_cpu, pedidos):
        self.pared, self.cpu, self.rss_kb = pared, cpu, rss_kb
        self.servidor_cpu, self.pedidos = servidor_cpu, pedidos
        self.bytes_servidos = sum(n for _, _, n in pedidos)
        # file contents only, without the version document and manifests
        self.bytes_archivos = sum(n for u, _, n in pedidos if u.startswith("/descargas/archivos/"))


def medir(cmd, servidor, env=None, esperar_hecho=False):
    """Runs cmd (argv or shell text) once under /usr/bin/time; wall, CPU, peak RSS, server CPU, bytes."""
    sh("sync")
    tiempos = os.path.join(servidor.dir, "tiempo.txt")
    argv = cmd if isinstance(cmd, list) else ["bash", "-c", cmd]
    marca = servidor.marca()
    cpu0 = servidor.cpu()
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", tiempos] + argv, env=env,
                       capture_output=True, text=True)
    pared = time.perf_counter() - t0
    servidor_cpu = servidor.cpu() - cpu0
    if p.returncode != 0 or (esperar_hecho and "HECHO" not in p.stdout):
        sys.stderr.write(p.stdout[-3000:] + p.stderr[-3000:])
        raise SystemExit("failed: %s" % " ".join(argv))
    with open(tiempos) as f:
        u, s, m = f.read().split()[-3:]
    return Medida(pared, float(u) + float(s), int(m), servidor_cpu, servidor.pedidos(marca))


def nucleos():
    """The cores this run may use (a run under taskset gets fewer than the machine has)."""
    return len(os.sched_getaffinity(0))


def repartir(rutas_tamanos, partes):
    """Files dealt into `partes` lists of about equal bytes (largest first, to the lightest list)."""
    listas = [[] for _ in range(partes)]
    pesos = [0] * partes
    for ruta, n in sorted(rutas_tamanos, key=lambda x: -x[1]):
        i = pesos.index(min(pesos))
        listas[i].append(ruta)
        pesos[i] += n
    return listas


# ---------------------------------------------------------------- the run

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tamano", choices=["pequeno", "completo"], required=True)
    ap.add_argument("--repeticiones", type=int, required=True)
    ap.add_argument("--salida", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--puerto", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--clave", required=True)
    ap.add_argument("--escritorio", choices=["tambien", "solo", "no"], default="tambien",
                    help="the desktop start after the transfer scenarios, alone, or not at all")
    ap.add_argument("--arranques", type=int, default=10, help="desktop starts per side")
    ap.add_argument("--minima", help="the bare WebKitGTK window (bench/ventana_minima.c), built")
    ap.add_argument("--ocupado", action="store_true",
                    help="also the install and bare curl with every core kept busy by stress-ng")
    args = ap.parse_args()
    if args.escritorio != "no" and not args.minima:
        ap.error("--minima is needed for the desktop start")

    carga_inicio = carga()
    datos = Datos(args)
    servidor = Nginx(args, datos.publicado)
    filas = inicio = None
    try:
        if args.escritorio != "solo":
            filas = correr(args, datos, servidor)
        if args.escritorio != "no":
            datos.version("1.0.0")
            bin_ = os.path.join(args.build, "bin")
            inicio = escritorio.correr(args.salida, os.path.join(bin_, "brimharrow"), args.minima,
                                       os.path.join(bin_, "resources", "ui"), servidor,
                                       "https://127.0.0.1:%d" % args.puerto, args.arranques, "1.0.0", datos.total)
    finally:
        datos.version("1.0.0")
        servidor.parar()
    informe(args, datos, filas, inicio, carga_inicio)


def correr(args, datos, servidor):
    base = "https://127.0.0.1:%d" % args.puerto
    lanzador = os.path.join(args.build, "bin", "brimharrow")
    trabajo = os.path.join(args.salida, "trabajo")
    os.makedirs(trabajo, exist_ok=True)
    inst = os.path.join(trabajo, "instalacion")
    app = os.path.join(inst, "Juego", "Brimharrow.app")
    pares = os.path.join(trabajo, "pares")
    n_nucleos = nucleos()

    # Peer inputs: one curl config and one aria2c input listing every file of release 1.0.0.
    curl_cfg = os.path.join(trabajo, "curl.cfg")
    aria_lista = os.path.join(trabajo, "aria2.txt")
    with open(curl_cfg, "w") as c, open(aria_lista, "w") as a:
        for f in datos.archivos:
            url = "%s/descargas/archivos/%s" % (base, f["sha256"])
            c.write('url = "%s"\noutput = "%s/%s"\n' % (url, pares, f["ruta"]))
            a.write("%s\n  dir=%s\n  out=%s\n  checksum=sha-256=%s\n" % (url, pares, f["ruta"], f["sha256"]))
    curl = ("curl --parallel --parallel-max 6 --cacert %s --silent --show-error --fail --create-dirs -K %s"
            % (args.cert, curl_cfg))
    aria2 = ("aria2c -i %s -j6 --ca-certificate=%s --file-allocation=none --auto-file-renaming=false "
             "--allow-overwrite=true --console-log-level=error --summary-interval=0 --download-result=hide -q"
             % (aria_lista, args.cert))

    def hash_arbol(raiz, archivos):
        """openssl dgst -sha256 over the tree, one process per core, equal bytes per process."""
        listas = repartir([(os.path.join(raiz, f["ruta"]), f["tamano"]) for f in archivos], n_nucleos)
        partes = []
        for i, l in enumerate(listas):
            nombre = os.path.join(trabajo, "hash-%d.txt" % i)
            with open(nombre, "w") as f:
                f.write("\n".join(l) + "\n")
            partes.append("xargs -a %s openssl dgst -sha256 -r >%s/sumas-%d.txt &" % (nombre, trabajo, i))
        return " ".join(partes) + " wait"

    def lanzar(*extra):
        return medir([lanzador] + list(extra) + ["--prueba", inst], servidor, esperar_hecho=True)

    def vaciar(carpeta):
        shutil.rmtree(carpeta, ignore_errors=True)

    def carpeta_vacia():
        # An empty install folder that exists, as a player picks one (the launcher keeps its manifest
        # cache only in a folder that existed when the run started).
        vaciar(inst)
        os.makedirs(inst)

    # Warm-up: the server's files in the page cache, TLS and the binaries loaded once.
    print("warming up…", flush=True)
    carpeta_vacia()
    lanzar()
    vaciar(pares)
    medir(curl, servidor)
    vaciar(pares)

    r = {k: [] for k in ["inst", "curl", "curl_sync", "tuberia", "aria2", "nada", "nada_par", "tocados", "reparar", "openssl",
                         "cambio", "movidos", "inst_ocupado", "curl_ocupado"]}
    nada_bytes = []
    for n in range(args.repeticiones):
        print("round %d/%d (load %s)" % (n + 1, args.repeticiones, carga()), flush=True)
        datos.version("1.0.0")
        carpeta_vacia()
        r["inst"].append(lanzar())
        vaciar(pares)
        r["curl"].append(medir(curl, servidor))
        vaciar(pares)
        r["curl_sync"].append(medir(curl + " && sync", servidor))
        vaciar(pares)
        r["tuberia"].append(medir(curl + " && " + hash_arbol(pares, datos.archivos), servidor))
        vaciar(pares)
        r["aria2"].append(medir(aria2, servidor))
        vaciar(pares)

        m = lanzar()
        r["nada"].append(m)
        nada_bytes.append(m.bytes_servidos)
        r["nada_par"].append(medir("find %s -printf '%%s %%T@\\n' >/dev/null && curl -s --cacert %s -o /dev/null %s"
                                   "/descargas/version.json" % (app, args.cert, base), servidor))

        for f in datos.archivos:
            os.utime(os.path.join(app, f["ruta"]))
        r["tocados"].append(lanzar())
        r["reparar"].append(lanzar("--reparar"))
        r["openssl"].append(medir(hash_arbol(app, datos.archivos), servidor))

        datos.version("1.0.1")
        r["cambio"].append(lanzar())

        # Every 10th file (outside the code folders) moved into a sibling folder "movidos".
        movidos = n_movidos = 0
        for i, f in enumerate(sorted(datos.manifiestos["1.0.1"], key=lambda f: f["ruta"])):
            if i % 10 != 3 or f["ruta"].startswith("Contents/MacOS/"):
                continue
            origen = os.path.join(app, f["ruta"])
            destino = os.path.join(os.path.dirname(origen), "movidos", os.path.basename(origen))
            os.makedirs(os.path.dirname(destino), exist_ok=True)
            os.rename(origen, destino)
            movidos += f["tamano"]
            n_movidos += 1
        m = lanzar()
        m.movidos, m.n_movidos = movidos, n_movidos
        r["movidos"].append(m)
        datos.version("1.0.0")

    # Under contention: another process keeps every core of the run busy (stress-ng at normal
    # priority, one worker per core) while the install and bare curl take turns, as above. What counts
    # is how far the launcher's ratio to curl moves from the quiet rounds'.
    carga_ocupado = None
    if args.ocupado:
        estres = subprocess.Popen(["stress-ng", "--cpu", str(n_nucleos), "--cpu-method", "matrixprod", "--quiet"],
                                  start_new_session=True)
        try:
            time.sleep(3)
            for n in range(args.repeticiones):
                print("busy round %d/%d (load %s)" % (n + 1, args.repeticiones, carga()), flush=True)
                carpeta_vacia()
                r["inst_ocupado"].append(lanzar())
                vaciar(pares)
                r["curl_ocupado"].append(medir(curl, servidor))
                vaciar(pares)
            carga_ocupado = carga()
        finally:
            os.killpg(estres.pid, signal.SIGTERM)
            estres.wait()

    # What durability costs: one more full install with the wall time of every flush call summed.
    carpeta_vacia()
    resumen = os.path.join(trabajo, "flush.txt")
    sh("sync")
    t0 = time.monotonic()
    sh(["strace", "-f", "--seccomp-bpf", "-c", "-w", "-o", resumen, "-e", "trace=syncfs,sync_file_range,fsync,fdatasync",
        lanzador, "--prueba", inst], stdout=subprocess.DEVNULL)
    flush = dict(pared=time.monotonic() - t0, llamadas={})
    with open(resumen) as f:
        for l in f:
            campos = l.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(campos) >= 5 and campos[-1] in ("syncfs", "sync_file_range", "fsync", "fdatasync"):
                flush["llamadas"][campos[-1]] = (float(campos[1]), int(campos[3]))

    # A no-op run once more under strace: which game files does it open?
    carpeta_vacia()
    lanzar()
    traza = os.path.join(trabajo, "traza.txt")
    marca = servidor.marca()
    sh(["strace", "-f", "-qq", "-e", "trace=openat", "-o", traza, lanzador, "--prueba", inst],
       stdout=subprocess.DEVNULL)
    abiertos = set()
    with open(traza) as f:
        for l in f:
            mm = re.search(r'openat\(\w+, "([^"]+)", ([^)]*)\) = \d', l)
            if mm and mm.group(1).startswith(app + "/") and "O_DIRECTORY" not in mm.group(2):
                abiertos.add(mm.group(1))
    pedidos_nada = [u for u, _, _ in servidor.pedidos(marca)]

    return dict(r=r, abiertos=sorted(abiertos), pedidos_nada=pedidos_nada, nada_bytes=nada_bytes, flush=flush,
                carga_ocupado=carga_ocupado)


# ---------------------------------------------------------------- the table

def informe(args, datos, res, inicio, carga_inicio):
    lineas = []
    w = lineas.append
    if res is not None:
        w("Brimharrow benchmarks · %s: %d files, %.2f GB · %d runs each, medians"
          % (args.tamano, len(datos.archivos), datos.total / 1e9, args.repeticiones))
    else:
        w("Brimharrow benchmarks · desktop start only")
    w("machine: %s · %d cores (%d for this run) · %s · %s · load at start %s, at end %s"
      % (cpu_modelo(), os.cpu_count(), nucleos(), memoria(), disco(args.salida), carga_inicio, carga()))
    w("")
    if res is not None:
        lineas += informe_transferencias(args, datos, res)
    if inicio is not None:
        if res is not None:
            w("")
        lineas += escritorio.informe(inicio)
    texto = "\n".join(lineas)
    print("\n" + texto)
    nombre = os.path.join(args.salida, "resultados-%s.md" % ("escritorio" if res is None else args.tamano))
    with open(nombre, "w") as f:
        f.write(texto + "\n")
    print("\n(written to %s)" % nombre)


def informe_transferencias(args, datos, res):
    r = res["r"]

    def med(ms, campo="pared"):
        return statistics.median(getattr(m, campo) for m in ms)

    def rango(ms):
        v = [m.pared for m in ms]
        return "%.2f–%.2f" % (min(v), max(v))

    lineas = []
    w = lineas.append
    w("| scenario | tool | median s | range s | launcher ÷ tool | goal | met | CPU s | peak RSS MB | nginx CPU s |")
    w("|---|---|---:|---:|---:|---|---|---:|---:|---:|")

    def fila(escenario, herramienta, ms, base=None, meta=None, tope=None):
        if base is None:
            razon, veredicto = "", ""
        else:
            razon_v = med(base) / med(ms)
            razon = "%.2f×" % razon_v
            veredicto = "" if tope is None else ("yes" if razon_v <= tope else "**no**")
        w("| %s | %s | %.2f | %s | %s | %s | %s | %.2f | %.0f | %.2f |"
          % (escenario, herramienta, med(ms), rango(ms), razon, meta or "", veredicto,
             med(ms, "cpu"), max(m.rss_kb for m in ms) / 1024, med(ms, "servidor_cpu")))

    L = "`brimharrow --prueba`"
    fila("full install", L, r["inst"])
    fila("", "curl --parallel-max 6, then openssl ×%d" % nucleos(), r["tuberia"], r["inst"], "≤ 1.0×", 1.0)
    fila("", "curl --parallel-max 6 (no hashing)", r["curl"], r["inst"], "aim 1.25×", 1.25)
    fila("", "curl --parallel-max 6, then sync (as durable)", r["curl_sync"], r["inst"], "(for reference)")
    fila("", "aria2c -j6, sha-256 per file", r["aria2"], r["inst"], "well under", 1.0)
    fila("no-op update", L, r["nada"])
    fila("", "find -printf + one GET", r["nada_par"], r["nada"], "≤ 3×", 3.0)
    fila("mtimes touched", L, r["tocados"])
    fila("", "openssl ×%d over the tree" % nucleos(), r["openssl"], r["tocados"], "≤ 1.2×", 1.2)
    fila("repair", "`brimharrow --reparar --prueba`", r["reparar"])
    fila("", "openssl ×%d over the tree" % nucleos(), r["openssl"], r["reparar"], "≤ 1.2×", 1.2)
    fila("5% of files changed", L, r["cambio"])
    fila("files moved", L, r["movidos"])
    if r["inst_ocupado"]:
        fila("full install, every core busy (stress-ng ×%d)" % nucleos(), L, r["inst_ocupado"])
        fila("", "curl --parallel-max 6 (no hashing), as busy", r["curl_ocupado"], r["inst_ocupado"], "(below)")
    w("")

    peak = max(m.rss_kb for m in r["inst"]) / 1024
    w("| check | figure | goal | met |")
    w("|---|---|---|---|")
    if r["inst_ocupado"]:
        quieto = med(r["inst"]) / med(r["curl"])
        ocupado = med(r["inst_ocupado"]) / med(r["curl_ocupado"])
        w("| under contention: (install ÷ curl, every core busy) ÷ (install ÷ curl, quiet), load %s | "
          "%.2f× ÷ %.2f× = %.2f | ≤ 1.2 | %s |"
          % (res["carga_ocupado"], ocupado, quieto, ocupado / quieto, "yes" if ocupado / quieto <= 1.2 else "**no**"))
    w("| peak RSS of the full install | %.1f MB | < 50 MB | %s |" % (peak, "yes" if peak < 50 else "**no**"))
    fl = res["flush"]
    w("| durability: flush calls in one full install (wall s, strace) | %s of %.2f s | within the install goals |  |"
      % (", ".join("%s %.2f s ×%d" % (k, v[0], v[1]) for k, v in sorted(fl["llamadas"].items())) or "none",
         fl["pared"]))
    cambiados = datos.bytes_cambiados
    for campo, que, meta in (("bytes_archivos", "file bytes", True),
                             ("bytes_servidos", "all bytes (version.json and the new manifest too)", False)):
        fetched = [getattr(m, campo) for m in r["cambio"]]
        peor = max(abs(b - cambiados) / cambiados for b in fetched)
        w("| 5%% update: %s served vs %d changed | %s (worst %+.3f%%) | %s | %s |"
          % (que, cambiados, "/".join(str(b) for b in sorted(set(fetched))), 100 * peor,
             "within 1%" if meta else "(for reference)", ("yes" if peor <= 0.01 else "**no**") if meta else ""))
    mov = [m.bytes_archivos for m in r["movidos"]]
    w("| files moved (%.1f MB in %d files): file bytes served | %s | 0 | %s |"
      % (r["movidos"][0].movidos / 1e6, r["movidos"][0].n_movidos, "/".join(str(b) for b in sorted(set(mov))),
         "yes" if not any(mov) else "**no**"))
    # Info.plist is read for the version that the HECHO line shows, not to check anything.
    contenido = [a for a in res["abiertos"] if not a.endswith("/Contents/Info.plist")]
    w("| no-op update: game files opened | %s | none but Info.plist (version shown) | %s |"
      % (", ".join(os.path.relpath(a, os.path.join(args.salida, "trabajo", "instalacion")) for a in res["abiertos"])
         or "none", "yes" if not contenido else "**no**"))
    w("| no-op update: requests served | %s (%s bytes) | version.json only | %s |"
      % (", ".join(res["pedidos_nada"]), "/".join(str(b) for b in sorted(set(res["nada_bytes"]))),
         "yes" if res["pedidos_nada"] == ["/descargas/version.json"] else "**no**"))
    return lineas


def cpu_modelo():
    with open("/proc/cpuinfo") as f:
        for l in f:
            if l.startswith("model name"):
                return l.split(":", 1)[1].strip()
    return platform.processor() or "?"


def disco(carpeta):
    try:
        fuente, tipo = salida_de(["findmnt", "-no", "SOURCE,FSTYPE", "-T", carpeta]).split()[:2]
        return "disk %s (%s)" % (fuente, tipo)
    except (subprocess.CalledProcessError, ValueError, FileNotFoundError):
        return "disk ?"


def memoria():
    with open("/proc/meminfo") as f:
        kb = int(f.readline().split()[1])
    return "%.1f GiB RAM" % (kb / 1024 / 1024)


if __name__ == "__main__":
    main()
