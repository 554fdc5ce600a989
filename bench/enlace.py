#!/usr/bin/env python3
"""The launcher on a rate-limited link, side by side with curl and aria2c over the same link in one run.

Two network namespaces, the server's and the client's, joined by a veth pair with 192.0.2.1 and 192.0.2.2,
each end shaped to 100 Mbit/s with tc's tbf. nginx serves the release over TLS on 192.0.2.1 in the server's
namespace; every client command runs in the client's (`ip netns exec`). The scenarios:

  full install        the launcher's --prueba, curl --parallel-max 6 then sha256sum -c, aria2c -j6
  pause at half       a desktop order (--captura under xvfb-run, driven by a page script): paused once about
                      half the release is in, resumed 5 s later; bytes served against the release
  SIGKILL at half     the console run killed once half is in, then run again; bytes served
  link cut at half    a desktop order whose link goes down for 20 s: the time from the link's return to the
                      order's end, and bytes served
  5 MB/s limit        --limite 5, the client's received bytes sampled every second, side by side with curl's
                      --limit-rate (a limit per transfer)

Called by bench/correr --enlace, which builds a launcher that pins this run's certificate and defaults to
https://192.0.2.1. `enlace.py --quitar` removes the namespaces (and whatever still runs in them) and nothing
else; bench/correr runs it on any exit.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

import escritorio
import medir as banco

NS_SERVIDOR = "brimharrow-enlace-s"
NS_CLIENTE = "brimharrow-enlace-c"
VETH_SERVIDOR = "bh-servidor"
VETH_CLIENTE = "bh-cliente"
IP_SERVIDOR = "192.0.2.1"
IP_CLIENTE = "192.0.2.2"
BASE = "https://%s" % IP_SERVIDOR

MBIT = 100
ENLACE = MBIT * 1_000_000 / 8  # bytes per second on the wire (Ethernet frames as tbf counts them)
# The most a TCP connection can carry over it: 1448 bytes of payload per 1514-byte frame (TCP timestamps on),
# and TLS takes 22 bytes of every 16 KiB record.
TECHO = ENLACE * 1448 / 1514 * 16384 / (16384 + 22)

PAUSA_S = 5
CORTE_S = int(os.environ.get("BRIMHARROW_BENCH_CORTE", "20"))  # seconds the link stays down
LIMITE_MB = 5
VENTANA_S = 10
LIMITE_TOPE_S = 60  # a limited run is sampled this long at most (the full release would take 5 minutes)

EN_CLIENTE = ["ip", "netns", "exec", NS_CLIENTE]
ESCENARIOS = ("instalar", "pausa", "muerte", "corte", "limite")


def sh(argv, **kw):
    return subprocess.run(argv, check=True, **kw)


def ahora():
    return time.monotonic()


# ---------------------------------------------------------------- the link

def quitar():
    """Ends every process left in the two namespaces (all of them this benchmark's) and removes them."""
    banco.quitar_espacios((NS_CLIENTE, NS_SERVIDOR))


class Enlace:
    """The two namespaces and the shaped veth pair between them; a sleeping process in the client's namespace
    gives its interface counters through /proc/<pid>/net/dev without starting a process per reading."""

    def __init__(self):
        quitar()  # left by a run that was killed
        self.centinela = None
        try:
            for ns in (NS_SERVIDOR, NS_CLIENTE):
                sh(["ip", "netns", "add", ns])
            sh(["ip", "link", "add", VETH_SERVIDOR, "netns", NS_SERVIDOR, "type", "veth",
                "peer", "name", VETH_CLIENTE, "netns", NS_CLIENTE])
            for ns, dev, ip in ((NS_SERVIDOR, VETH_SERVIDOR, IP_SERVIDOR), (NS_CLIENTE, VETH_CLIENTE, IP_CLIENTE)):
                sh(["ip", "-n", ns, "addr", "add", ip + "/24", "dev", dev])
                sh(["ip", "-n", ns, "link", "set", "lo", "up"])
                sh(["ip", "-n", ns, "link", "set", dev, "up"])
                # Frames as a real link carries them: without segmentation offload every frame is at most
                # 1514 bytes and the shaper counts each one with its headers.
                sh(["ip", "netns", "exec", ns, "ethtool", "-K", dev, "tso", "off", "gso", "off", "gro", "off"],
                   stdout=subprocess.DEVNULL)
                self.formar(ns, dev)
            self.centinela = subprocess.Popen(EN_CLIENTE + ["sleep", "infinity"])
            time.sleep(0.1)
            self.contadores()
        except BaseException:
            self.cerrar()
            raise

    @staticmethod
    def formar(ns, dev):
        # 50 ms of queue at most; 128 KB of burst (10 ms at the rate), so that a dequeue a few milliseconds
        # late on a busy machine does not lose the link's time.
        sh(["tc", "-n", ns, "qdisc", "replace", "dev", dev, "root", "tbf", "rate", "%dmbit" % MBIT,
            "burst", "128kb", "latency", "50ms"])

    @staticmethod
    def formado(ns, dev):
        texto = subprocess.run(["tc", "-n", ns, "qdisc", "show", "dev", dev], capture_output=True,
                               text=True).stdout
        return "tbf" in texto and "100Mbit" in texto

    def contadores(self):
        """(received, sent) bytes of the client's end of the link, Ethernet headers included."""
        with open("/proc/%d/net/dev" % self.centinela.pid) as f:
            for linea in f:
                nombre, _, resto = linea.partition(":")
                if nombre.strip() == VETH_CLIENTE:
                    campos = resto.split()
                    return int(campos[0]), int(campos[8])
        raise SystemExit("no counters for %s" % VETH_CLIENTE)

    def recibidos(self):
        return self.contadores()[0]

    def cortar(self):
        sh(["ip", "-n", NS_CLIENTE, "link", "set", VETH_CLIENTE, "down"])

    def reponer(self):
        sh(["ip", "-n", NS_CLIENTE, "link", "set", VETH_CLIENTE, "up"])
        # The shaper stays on the interface across down and up; checked, and put back if it did not.
        if not self.formado(NS_CLIENTE, VETH_CLIENTE):
            self.formar(NS_CLIENTE, VETH_CLIENTE)
            return False
        return True

    def cerrar(self):
        if self.centinela is not None:
            self.centinela.kill()
            self.centinela.wait()
        quitar()


class Muestreo:
    """The client's received-bytes counter read every `periodo` seconds in a thread: [(monotonic s, bytes)]."""

    def __init__(self, enlace, periodo):
        self.enlace, self.periodo = enlace, periodo
        self.muestras = [(ahora(), enlace.recibidos())]
        self.fin = threading.Event()
        self.hilo = threading.Thread(target=self._correr, daemon=True)
        self.hilo.start()

    def _correr(self):
        siguiente = self.muestras[0][0]
        while not self.fin.is_set():
            siguiente += self.periodo
            self.fin.wait(max(0.0, siguiente - ahora()))
            self.muestras.append((ahora(), self.enlace.recibidos()))

    def parar(self):
        self.fin.set()
        self.hilo.join()
        return self.muestras


def quietud_mas_larga(muestras, desde, hasta):
    """The longest stretch between `desde` and `hasta` in which the link carried under 1% of its rate:
    (start, seconds, bytes received in it)."""
    mejor = (None, 0.0, 0)
    inicio = None
    for (t0, b0), (t1, b1) in zip(muestras, muestras[1:]):
        if t1 < desde or t0 > hasta:
            continue
        quieto = (b1 - b0) / (t1 - t0) < 0.01 * ENLACE
        if quieto and inicio is None:
            inicio = (t0, b0)
        if inicio is not None and (not quieto or t1 >= hasta):
            fin = (t1, b1) if quieto else (t0, b0)
            if fin[0] - inicio[0] > mejor[1]:
                mejor = (inicio[0], fin[0] - inicio[0], fin[1] - inicio[1])
            inicio = None
    return mejor


# ---------------------------------------------------------------- the desktop order

class Escritorio:
    """One desktop launcher in the client's namespace (snapshot mode under xvfb-run, its own home, config
    and data), driven by a page script; the lines it narrates are kept with the moment they arrived."""

    def __init__(self, lanzador, carpeta, guion):
        shutil.rmtree(carpeta, ignore_errors=True)
        self.carpeta = carpeta
        entorno = dict(os.environ)
        for v in ("WAYLAND_DISPLAY", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BRIMHARROW_SERVIDOR",
                  "BRIMHARROW_CUENTAS", "BRIMHARROW_DEPURAR", "LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            entorno.pop(v, None)
        carpetas = {}
        for v, d in (("HOME", "casa"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "datos"),
                     ("XDG_STATE_HOME", "estado"), ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            carpetas[v] = os.path.join(carpeta, d)
            os.makedirs(carpetas[v], mode=0o700)
        entorno.update(carpetas, LANG="C.UTF-8", GDK_BACKEND="x11", BRIMHARROW_SESION=os.path.join(carpeta, "sesion"))
        self.juego = os.path.join(carpetas["XDG_DATA_HOME"], "Brimharrow")
        ruta_guion = os.path.join(carpeta, "guion.js")
        with open(ruta_guion, "w") as f:
            f.write(guion)
        self.errores = open(os.path.join(carpeta, "stderr.txt"), "w")
        self.lineas = []
        self.nueva = threading.Condition()
        # The picture is never reached: the run is ended once the order has finished.
        argv = EN_CLIENTE + ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", lanzador,
                             "--captura", os.path.join(carpeta, "foto.png"), "3600", "--guion", ruta_guion]
        self.inicio = ahora()
        self.proc = subprocess.Popen(argv, env=entorno, stdout=subprocess.PIPE, stderr=self.errores, text=True,
                                     start_new_session=True)
        self.lector = threading.Thread(target=self._leer, daemon=True)
        self.lector.start()

    def _leer(self):
        for linea in self.proc.stdout:
            with self.nueva:
                self.lineas.append((ahora(), linea.rstrip("\n")))
                self.nueva.notify_all()
        with self.nueva:
            self.lineas.append((ahora(), None))  # end of output
            self.nueva.notify_all()

    def esperar(self, empieza, limite):
        """The moment of the first line that starts with `empieza`; None when the output ends or `limite`
        seconds pass first."""
        fin = ahora() + limite
        with self.nueva:
            while True:
                for t, l in self.lineas:
                    if l is None:
                        return None
                    if l.startswith(empieza):
                        return t
                if not self.nueva.wait(max(0.0, fin - ahora())) and ahora() >= fin:
                    return None

    def cerrar(self):
        escritorio.terminar(self.proc)
        self.lector.join(5)
        self.errores.close()

    def narrado(self):
        return ["%.1f s %s" % (t - self.inicio, l) for t, l in self.lineas if l is not None]


NATIVO = "const nativo = (a) => window.webkit.messageHandlers.nativo.postMessage({ a });\n"

GUION_INSTALAR = NATIVO + 'nativo("instalar");\n'

# The page's own handler still gets every message; the script only watches the progress. The script is
# evaluated a second after the page's document loaded, which on a busy machine can be before the page's
# modules ran: it waits for window.instalador.
GUION_PAUSA = NATIVO + """let pausado = false;
const vigilar = () => {
  if (!window.instalador) return setTimeout(vigilar, 100);
  const dar = window.instalador.mensaje;
  window.instalador.mensaje = (m) => {
    dar(m);
    if (!pausado && m && m.t === "progreso" && m.modo === "desc" && m.total > 0 && m.hecho >= m.total / 2) {
      pausado = true;
      nativo("pausa");
      setTimeout(() => nativo("reanudar"), %d);
    }
  };
  nativo("instalar");
};
vigilar();
""" % (PAUSA_S * 1000)


# ---------------------------------------------------------------- the run

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quitar", action="store_true", help="only remove the namespaces and what runs in them")
    ap.add_argument("--tamano", choices=["pequeno", "completo"])
    ap.add_argument("--repeticiones", type=int)
    ap.add_argument("--salida")
    ap.add_argument("--build")
    ap.add_argument("--cert")
    ap.add_argument("--clave")
    ap.add_argument("--solo", default=",".join(ESCENARIOS),
                    help="the scenarios to run, separated by commas (default: all: %s)" % ",".join(ESCENARIOS))
    args = ap.parse_args()
    escenarios = args.solo.split(",")
    if not set(escenarios) <= set(ESCENARIOS):
        ap.error("--solo takes scenarios among %s" % ",".join(ESCENARIOS))
    if args.quitar:
        quitar()
        return
    if None in (args.tamano, args.repeticiones, args.salida, args.build, args.cert, args.clave):
        ap.error("--tamano, --repeticiones, --salida, --build, --cert and --clave are needed")
    # nginx takes its paths relative to its own folder: every path made absolute here.
    for campo in ("salida", "build", "cert", "clave"):
        setattr(args, campo, os.path.abspath(getattr(args, campo)))
    if os.geteuid() != 0:
        raise SystemExit("bench/correr --enlace makes network namespaces: run it as root")
    # A SIGTERM or SIGHUP ends the run through the same clean-up as an error.
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda n, _f: sys.exit(128 + n))

    carga_inicio = banco.carga()
    args.puerto = 443
    datos = banco.Datos(args)
    enlace = Enlace()
    servidor = None
    try:
        servidor = banco.Nginx(args, datos.publicado, escuchar="%s:443" % IP_SERVIDOR,
                               prefijo=["ip", "netns", "exec", NS_SERVIDOR], carpeta="nginx-enlace")
        res = correr(args, datos, servidor, enlace, escenarios)
    finally:
        if servidor is not None:
            servidor.parar()
        enlace.cerrar()
    informe(args, datos, res, carga_inicio)


class Corrida:
    """One timed command: banco.medir's figures plus the bytes the client's end of the link received."""

    def __init__(self, medida, recibidos):
        self.m, self.recibidos = medida, recibidos
        self.pared = medida.pared


def correr(args, datos, servidor, enlace, escenarios):
    lanzador = os.path.join(args.build, "bin", "brimharrow")
    trabajo = os.path.join(args.salida, "enlace")
    os.makedirs(trabajo, exist_ok=True)
    inst = os.path.join(trabajo, "instalacion")
    pares = os.path.join(trabajo, "pares")
    nucleos = len(os.sched_getaffinity(0))
    total = datos.total
    archivos = datos.archivos

    # Peer inputs: a curl config, an aria2c input list and one sha256sum check list per core.
    curl_cfg = os.path.join(trabajo, "curl.cfg")
    aria_lista = os.path.join(trabajo, "aria2.txt")
    with open(curl_cfg, "w") as c, open(aria_lista, "w") as a:
        for f in archivos:
            url = "%s/descargas/archivos/%s" % (BASE, f["sha256"])
            c.write('url = "%s"\noutput = "%s/%s"\n' % (url, pares, f["ruta"]))
            a.write("%s\n  dir=%s\n  out=%s\n  checksum=sha-256=%s\n" % (url, pares, f["ruta"], f["sha256"]))
    por_ruta = {f["ruta"]: f["sha256"] for f in archivos}
    comprobar = []
    for i, lista in enumerate(banco.repartir([(f["ruta"], f["tamano"]) for f in archivos], nucleos)):
        nombre = os.path.join(trabajo, "sumas-%d.txt" % i)
        with open(nombre, "w") as f:
            f.writelines("%s  %s\n" % (por_ruta[r], r) for r in lista)
        comprobar.append("sha256sum --quiet --strict -c %s &" % nombre)
    curl_base = "curl --cacert %s --silent --show-error --fail --create-dirs -K %s" % (args.cert, curl_cfg)
    curl = curl_base.replace("curl ", "curl --parallel --parallel-max 6 ", 1)
    curl_hash = "%s && cd %s && %s wait" % (curl, pares, " ".join(comprobar))
    aria2 = ("aria2c -i %s -j6 --ca-certificate=%s --file-allocation=none --auto-file-renaming=false "
             "--allow-overwrite=true --console-log-level=error --summary-interval=0 --download-result=hide -q"
             % (aria_lista, args.cert))

    def vaciar(carpeta):
        shutil.rmtree(carpeta, ignore_errors=True)

    def carpeta_vacia():
        vaciar(inst)
        os.makedirs(inst)

    def en_cliente(cmd, **kw):
        """A command (argv or shell text) run and timed in the client's namespace."""
        argv = EN_CLIENTE + (cmd if isinstance(cmd, list) else ["bash", "-c", cmd])
        r0 = enlace.recibidos()
        m = banco.medir(argv, servidor, **kw)
        return Corrida(m, enlace.recibidos() - r0)

    def lanzar(*extra):
        return en_cliente([lanzador, "--prueba", inst] + list(extra), esperar_hecho=True)

    def bytes_archivos(marca):
        return sum(n for u, _, n in servidor.pedidos(marca) if u.startswith("/descargas/archivos/"))

    def hasta_la_mitad(r0, medio, vivo, limite):
        """Waits until the client has received `medio` bytes since `r0`; False if `vivo()` stops first."""
        fin = ahora() + limite
        while enlace.recibidos() - r0 < medio:
            if not vivo() or ahora() > fin:
                return False
            time.sleep(0.02)
        return True

    def guardar_muestras(nombre, muestras):
        """The counter readings of one scenario, for a look afterwards: seconds since its start, bytes."""
        with open(os.path.join(trabajo, "muestras-%s.txt" % nombre), "w") as f:
            f.writelines("%.3f %d\n" % (t - muestras[0][0], b - muestras[0][1]) for t, b in muestras)

    plazo = total / TECHO * 4 + 120  # what any scenario may take before it counts as stuck
    # Without the full installs to measure it, the payload per wire byte is the TCP ceiling's.
    res = dict(escenarios=escenarios, carga_util=TECHO / ENLACE, por_transferencia=LIMITE_MB * 1_000_000 // 6)
    medio = total / 2 / res["carga_util"]

    if "instalar" in escenarios:
        print("warming up…", flush=True)
        carpeta_vacia()
        lanzar()
        vaciar(pares)
        en_cliente(curl)
        vaciar(pares)

        r = {k: [] for k in ("inst", "curl", "aria2")}
        for n in range(args.repeticiones):
            print("full install %d/%d (load %s)" % (n + 1, args.repeticiones, banco.carga()), flush=True)
            carpeta_vacia()
            r["inst"].append(lanzar())
            vaciar(pares)
            r["curl"].append(en_cliente(curl_hash))
            vaciar(pares)
            r["aria2"].append(en_cliente(aria2))
            vaciar(pares)
        # Payload per byte on the wire, as the launcher's clean installs had it: turns wire counts into payload.
        res.update(r=r, carga_util=statistics.median(total / c.recibidos for c in r["inst"]),
                   cable_limpio=statistics.median(c.recibidos for c in r["inst"]))
        # "Half" as counted on the client's end of the link.
        medio = total / 2 / res["carga_util"]

    if "pausa" in escenarios:
        # ---- pause at half and resume, the desktop order
        print("pause at half (load %s)…" % banco.carga(), flush=True)
        pausa = res["pausa"] = {}
        marca = servidor.marca()
        muestreo = Muestreo(enlace, 0.1)
        e = Escritorio(lanzador, os.path.join(trabajo, "escritorio-pausa"), GUION_PAUSA)
        try:
            orden = e.esperar("orden instalar", 60)
            fin = e.esperar("terminó instalar", plazo + PAUSA_S) if orden else None
        finally:
            e.cerrar()
            muestras = muestreo.parar()
        pausa.update(orden=orden, fin=fin, narrado=e.narrado())
        if fin is not None:
            pausa["quieto"] = quietud_mas_larga(muestras, orden, fin)
            pausa["segundos"] = fin - orden
        pausa["pedidos"] = servidor.pedidos(marca)
        pausa["recibidos"] = muestras[-1][1] - muestras[0][1]
        guardar_muestras("pausa", muestras)

    if "muerte" in escenarios:
        # ---- SIGKILL of the console run at half, then a second run
        print("SIGKILL at half (load %s)…" % banco.carga(), flush=True)
        muerte = res["muerte"] = {}
        carpeta_vacia()
        sh(["sync"])
        marca = servidor.marca()
        r0 = enlace.recibidos()
        t0 = ahora()
        p = subprocess.Popen(EN_CLIENTE + [lanzador, "--prueba", inst], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        a_tiempo = hasta_la_mitad(r0, medio, lambda: p.poll() is None, plazo)
        p.kill()
        p.wait()
        muerte["matado_a"] = ahora() - t0
        muerte["a_tiempo"] = a_tiempo
        muerte["recibidos_1"] = enlace.recibidos() - r0
        # What the kill left on disk: finished files and partial ones.
        hechos = partes = 0
        juego = os.path.join(inst, "Juego") + os.sep
        for d, _, nombres in os.walk(inst):
            for nombre in nombres:
                n = os.path.getsize(os.path.join(d, nombre))
                if nombre.endswith(".parte"):
                    partes += n
                elif (d + os.sep).startswith(juego):
                    hechos += n
        muerte.update(hechos=hechos, partes=partes)
        segunda = lanzar()
        muerte["segunda"] = segunda
        muerte["archivos"] = bytes_archivos(marca)
        muerte["pedidos"] = servidor.pedidos(marca)
        muerte["recibidos"] = enlace.recibidos() - r0

    if "corte" in escenarios:
        # ---- the link cut for 20 s at half, the desktop order
        print("%d s link cut at half (load %s)…" % (CORTE_S, banco.carga()), flush=True)
        corte = res["corte"] = {}
        marca = servidor.marca()
        muestreo = Muestreo(enlace, 0.1)
        e = Escritorio(lanzador, os.path.join(trabajo, "escritorio-corte"), GUION_INSTALAR)
        try:
            orden = e.esperar("orden instalar", 60)
            r0 = muestreo.muestras[0][1]
            if orden and hasta_la_mitad(r0, medio, lambda: e.proc.poll() is None, plazo):
                corte["recibidos_antes"] = enlace.recibidos() - r0
                corte["cortado"] = ahora()
                enlace.cortar()
                time.sleep(CORTE_S)
                corte["tbf_siguio"] = enlace.reponer()
                corte["vuelta"] = ahora()
                corte["fin"] = e.esperar("terminó instalar", plazo)
            corte["orden"] = orden
        finally:
            e.cerrar()
            muestras = muestreo.parar()
            if "cortado" in corte and "vuelta" not in corte:
                enlace.reponer()
        corte["narrado"] = e.narrado()
        corte["pedidos"] = servidor.pedidos(marca)
        corte["recibidos"] = muestras[-1][1] - muestras[0][1]
        guardar_muestras("corte", muestras)
        if corte.get("fin") is not None:
            # The first second after the return in which data flowed again.
            corte["flujo"] = next((t0 for (t0, b0), (t1, b1) in zip(muestras, muestras[1:])
                                   if t0 >= corte["vuelta"] and (b1 - b0) / (t1 - t0) > 0.1 * ENLACE), None)

    if "limite" in escenarios:
        # ---- the 5 MB/s limit, sampled every second
        print("%d MB/s limit (load %s)…" % (LIMITE_MB, banco.carga()), flush=True)
        limite = res["limite"] = {}
        for clave, argv in (
                ("lanzador", [lanzador, "--prueba", inst, "es", "--limite", str(LIMITE_MB)]),
                ("curl", ["bash", "-c", "%s --limit-rate %d" % (curl_base, LIMITE_MB * 1_000_000)]),
                ("curl6", ["bash", "-c", "%s --limit-rate %d" % (curl, res["por_transferencia"])])):
            carpeta_vacia()
            vaciar(pares)
            sh(["sync"])
            muestreo = Muestreo(enlace, 1.0)
            t0 = muestreo.muestras[0][0]
            p = subprocess.Popen(EN_CLIENTE + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                p.wait(LIMITE_TOPE_S)
                entero = True
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                entero = False
            muestras = muestreo.parar()
            limite[clave] = dict(muestras=muestras, pared=ahora() - t0, entero=entero, estado=p.returncode)
            guardar_muestras("limite-" + clave, muestras)
        vaciar(pares)

    return res


# ---------------------------------------------------------------- the table

def ventanas(muestras):
    """Rates (bytes/s on the wire) over every VENTANA_S-second window of the 1 s samples, the first second
    (connection, version and manifest) and the last (the end of the run) left out."""
    util = muestras[1:-1]
    return [(b1 - b0) / (t1 - t0) for (t0, b0), (t1, b1) in zip(util, util[VENTANA_S:])]


def informe(args, datos, res, carga_inicio):
    lineas = []
    w = lineas.append
    total = datos.total
    util = res["carga_util"]
    # What the link carries for one clean install by the launcher (measured, or estimated from the ceiling).
    cable_limpio = res.get("cable_limpio") or total / util
    w("Brimharrow on a %d Mbit/s link (tbf, veth between two network namespaces, TLS) · %s: %d files, %.1f MB · "
      "full installs: %d runs each, medians; the other scenarios once each"
      % (MBIT, args.tamano, len(datos.archivos), total / 1e6, args.repeticiones))
    w("machine: %s · %d cores · %s · %s · load at start %s, at end %s"
      % (banco.cpu_modelo(), len(os.sched_getaffinity(0)), banco.memoria(), banco.disco(args.salida), carga_inicio, banco.carga()))
    w("link: %.2f MB/s of Ethernet frames; at most %.2f MB/s of TLS payload through TCP (1448 bytes a 1514-byte "
      "frame); a clean install by the launcher made the client's end receive %.1f MB (%.1f%% of it payload)"
      % (ENLACE / 1e6, TECHO / 1e6, cable_limpio / 1e6, 100 * util))
    w("")

    def med(cs, campo="pared"):
        return statistics.median(getattr(c, campo) if hasattr(c, campo) else getattr(c.m, campo) for c in cs)

    r = res.get("r")
    if r:
        w("| full install | tool | median s | range s | MB/s | of the link | of the TCP ceiling | launcher ÷ tool "
          "| goal | met | CPU s | peak RSS MB |")
        w("|---|---|---:|---:|---:|---:|---:|---:|---|---|---:|---:|")

        def fila(herramienta, cs, meta="", veredicto=""):
            t = med(cs)
            v = [c.pared for c in cs]
            razon = "" if cs is r["inst"] else "%.2f×" % (med(r["inst"]) / t)
            w("| | %s | %.2f | %.2f–%.2f | %.2f | %.1f%% | %.1f%% | %s | %s | %s | %.2f | %.0f |"
              % (herramienta, t, min(v), max(v), total / t / 1e6, 100 * total / t / ENLACE, 100 * total / t / TECHO,
                 razon, meta, veredicto, med(cs, "cpu"), max(c.m.rss_kb for c in cs) / 1024))

        fraccion = total / med(r["inst"]) / ENLACE
        fila("`brimharrow --prueba`", r["inst"], "≥ 95% of the link", si(fraccion >= 0.95))
        fila("curl --parallel-max 6, then sha256sum -c ×%d" % len(os.sched_getaffinity(0)), r["curl"])
        fila("aria2c -j6, sha-256 per file", r["aria2"])
        w("")

    w("| scenario (once each) | figure | goal | met |")
    w("|---|---|---|---|")

    def sobre(n, base):
        return "%.2f MB (%+.2f%%)" % (n / 1e6, 100 * (n - base) / base)

    def archivos_de(pedidos):
        return sum(n for u, _, n in pedidos if u.startswith("/descargas/archivos/"))

    def rangos(pedidos):
        return sum(1 for u, e, _ in pedidos if u.startswith("/descargas/archivos/") and e == 206)

    def bytes_filas(que, pedidos, recibidos):
        b = archivos_de(pedidos)
        w("| %s: file bytes nginx sent (`$body_bytes_sent`) vs the release's %.2f MB | %s; %d range requests "
          "| ≤ +1%% | %s |" % (que, total / 1e6, sobre(b, total), rangos(pedidos), si(b <= 1.01 * total)))
        w("| %s: bytes the client's end of the link received vs a clean install's | %s | ≤ +1%% | %s |"
          % (que, sobre(recibidos, cable_limpio), si(recibidos <= 1.01 * cable_limpio)))

    p = res.get("pausa")
    if p is not None:
        que = "pause at half for %d s, desktop order" % PAUSA_S
        if p.get("fin") is None:
            w("| %s | **did not finish** (%s) | | **no** |" % (que, " · ".join(p["narrado"][-4:])))
        else:
            bytes_filas(que, p["pedidos"], p["recibidos"])
            inicio, quieto, durante = p["quieto"]
            w("| %s: the order's time; the link idle (under 1%% of its rate) for | %.1f s; %.1f s, from %.1f s in "
              "(%d bytes meanwhile) | (for reference) | |"
              % (que, p["segundos"], quieto, inicio - p["orden"] if inicio else 0, durante))
    m = res.get("muerte")
    if m is not None:
        que = "SIGKILL of `--prueba` at half, then a second run"
        if not m["a_tiempo"]:
            w("| %s | **the first run ended before half was in** | | **no** |" % que)
        else:
            bytes_filas(que, m["pedidos"], m["recibidos"])
            w("| %s: the kill; on disk then; the second run | %.1f s in, %.1f MB received; %.1f MB in finished "
              "files, %.1f MB in partial ones; %.2f s | (for reference) | |"
              % (que, m["matado_a"], m["recibidos_1"] / 1e6, m["hechos"] / 1e6, m["partes"] / 1e6,
                 m["segunda"].pared))
    c = res.get("corte")
    if c is not None:
        que = "link cut for %d s at half, desktop order" % CORTE_S
        if c.get("fin") is None:
            w("| %s | **did not finish** (%s) | | **no** |" % (que, " · ".join(c["narrado"][-4:])))
        else:
            restante = max(0.0, total - c["recibidos_antes"] * util)
            necesita = restante / ENLACE
            tardo = c["fin"] - c["vuelta"]
            w("| %s: from the link's return to `terminó instalar`, vs the remaining %.1f MB at the link's rate "
              "(%.1f s) | %.1f s (data flowing again %s after the return) | ≤ 25 s + %.1f s | %s |"
              % (que, restante / 1e6, necesita, tardo,
                 "%.1f s" % (c["flujo"] - c["vuelta"]) if c.get("flujo") else "?", necesita,
                 si(tardo <= 25 + necesita)))
            bytes_filas(que, c["pedidos"], c["recibidos"])
            esperas = [l for l in c["narrado"] if "esperando la red" in l]
            w("| %s: the launcher's waits for the server (seconds since its start) | %s | (for reference) | |"
              % (que, ", ".join(esperas) or "none: its transfers went on when the link came back"))
            if not c.get("tbf_siguio", True):
                w("| %s: the shaper | lost when the link went down, put back | | |" % que)
    lim = res.get("limite")
    if lim is not None:
        objetivo = LIMITE_MB * 1e6
        for clave, quien in (("lanzador", "`brimharrow --prueba … --limite %d`" % LIMITE_MB),
                             ("curl", "curl --limit-rate %d, one transfer at a time" % (LIMITE_MB * 1_000_000)),
                             ("curl6", "curl --parallel-max 6 --limit-rate %d (a sixth per transfer)"
                              % res["por_transferencia"])):
            L = lim[clave]
            v = ventanas(L["muestras"])
            que = "%d MB/s limit, %s" % (LIMITE_MB, quien)
            if not v:
                w("| %s | too short for a %d s window (%.1f s) | | |" % (que, VENTANA_S, L["pared"]))
                continue
            lo, hi = min(v) * util, max(v) * util
            bien = abs(lo - objetivo) <= 0.05 * objetivo and abs(hi - objetivo) <= 0.05 * objetivo
            w("| %s: payload rate over %d s windows (%d windows of 1 s samples; on the wire) | %.2f–%.2f MB/s "
              "(wire %.2f–%.2f); %.1f s%s | %s | %s |"
              % (que, VENTANA_S, len(v), lo / 1e6, hi / 1e6, min(v) / 1e6, max(v) / 1e6, L["pared"],
                 "" if L["entero"] else ", stopped at %d s" % LIMITE_TOPE_S,
                 "within 5%% of %d MB/s" % LIMITE_MB if clave == "lanzador" else "(peer)",
                 si(bien) if clave == "lanzador" else ""))
    texto = "\n".join(lineas)
    print("\n" + texto)
    for nombre in ("pausa", "corte"):
        if nombre in res:
            print("\nnarration of the desktop order (%s), seconds since its start: %s"
                  % (nombre, " · ".join(res[nombre]["narrado"])))
    nombre = os.path.join(args.salida, "resultados-enlace.md")
    with open(nombre, "w") as f:
        f.write(texto + "\n")
    print("\n(written to %s; the counter readings of each scenario in %s/enlace/muestras-*.txt)"
          % (nombre, args.salida))


def si(condicion):
    return "yes" if condicion else "**no**"


if __name__ == "__main__":
    main()
