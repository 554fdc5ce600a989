"""The desktop start, side by side with a bare WebKitGTK window loading the same page (the floor).

For each start: the time from just before exec to the page's "listo", and, once the page has settled,
the memory (PSS, RSS, and the resident pages counted once) and CPU time of the process with all its
descendants (WebKitWebProcess, WebKitNetworkProcess). The floor (ventana_minima.c) prints the moment its
"nativo" handler receives {a: "listo"}, then feeds the page the launcher's first-start state messages so
that both end on the same screen. The launcher prints nothing; its answer to "listo" is an update check,
so its moment is when nginx accepted the connection that carried the first GET of version.json ($msec -
$connection_time): a few milliseconds late, since it includes starting the check's thread and libcurl.

Everything runs on a private Xvfb display and a private session bus started here, with its own home,
config, data, cache and runtime folders; the two sides alternate and each start is alone (the previous
one and its web processes are gone before the next begins).
"""
import json
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import time

# After "listo" the page and the launcher's update check are left this long before memory is read.
ASENTAR_S = 2.0
ESPERA_LISTO_S = 60.0


# ---------------------------------------------------------------- processes

def _campos(pid):
    """The fields of /proc/<pid>/stat after the command name (state first), or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _inicio(pid):
    """The process's start time in clock ticks (tells a pid from a later one that reuses it)."""
    c = _campos(pid)
    return None if c is None else int(c[19])


def _hijos(pid):
    r = []
    try:
        for t in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, t)) as f:
                r += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return r


def arbol(pid):
    """pid and all its live descendants."""
    r, pendientes = [], [pid]
    while pendientes:
        p = pendientes.pop()
        if os.path.exists("/proc/%d" % p):
            r.append(p)
            pendientes += _hijos(p)
    return r


def _nombre(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace")) or "?"
    except OSError:
        return "?"


class Proceso:
    def __init__(self, nombre, pss_kb, rss_kb, cpu_s):
        self.nombre, self.pss_kb, self.rss_kb, self.cpu_s = nombre, pss_kb, rss_kb, cpu_s


def medir_procesos(pids):
    """Name, PSS, RSS and CPU time (its own user + system, and that of its children already waited for)
    of each process still there."""
    r = []
    for p in pids:
        pss = rss = 0
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for l in f:
                    if l.startswith("Pss:"):
                        pss = int(l.split()[1])
                    elif l.startswith("Rss:"):
                        rss = int(l.split()[1])
        except OSError:
            continue
        c = _campos(p)
        if c is not None:
            r.append(Proceso(_nombre(p), pss, rss, sum(int(x) for x in c[11:15]) / os.sysconf("SC_CLK_TCK")))
    return r


def _vivo(pid, inicio):
    c = _campos(pid)
    return c is not None and c[0] != "Z" and int(c[19]) == inicio


def grupo(pgid):
    """Live processes of a process group (those that left the tree, e.g. daemons reparented to init)."""
    r = []
    for nombre in os.listdir("/proc"):
        if nombre.isdigit():
            c = _campos(int(nombre))
            if c is not None and c[0] != "Z" and int(c[2]) == pgid:
                r.append(int(nombre))
    return r


def terminar(proc, limite=5.0):
    """Ends a process started in its own session with everything it started (its descendants and its
    process group), and waits until all of them are gone."""
    vivos = [] if proc.poll() is not None else [(p, _inicio(p)) for p in arbol(proc.pid)]
    for senal in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, senal)
        except OSError:
            pass
        for p, inicio in vivos:
            if _vivo(p, inicio):
                try:
                    os.kill(p, senal)
                except OSError:
                    pass
        fin = time.monotonic() + limite
        while time.monotonic() < fin:
            if proc.poll() is not None:
                vivos = [(p, i) for p, i in vivos if _vivo(p, i)]
                if not vivos and not grupo(proc.pid):
                    return
            time.sleep(0.02)
    proc.wait()


def residente_unico(pids):
    """kB of the distinct physical pages the processes have resident, each counted once however many of them
    map it. Unlike PSS it does not change with what other programs (another WebKit, say) map too. Needs
    root, which page frame numbers are shown to; None otherwise."""
    if os.geteuid() != 0:
        return None
    marcos = set()
    for p in pids:
        try:
            with open("/proc/%d/smaps" % p) as smaps, open("/proc/%d/pagemap" % p, "rb") as mapa:
                inicio = fin = 0
                for l in smaps:
                    m = re.match(r"([0-9a-f]+)-([0-9a-f]+) ", l)
                    if m:
                        inicio, fin = int(m.group(1), 16), int(m.group(2), 16)
                    elif l.startswith("Rss:") and l.split()[1] != "0":
                        mapa.seek(inicio // 4096 * 8)
                        for (e,) in struct.iter_unpack("<Q", mapa.read((fin - inicio) // 4096 * 8)):
                            if e >> 63:  # present in memory (not swapped)
                                marcos.add(e & ((1 << 55) - 1))
        except OSError:
            pass
    return len(marcos) * 4 if marcos else None


# ---------------------------------------------------------------- display and bus

class Sesion:
    """A private X display (Xvfb), session bus and home for the desktop runs."""

    def __init__(self, carpeta):
        self.carpeta = carpeta
        shutil.rmtree(carpeta, ignore_errors=True)
        self.casa = os.path.join(carpeta, "casa")
        self.cache = os.path.join(carpeta, "cache")  # kept across starts: Mesa's shader cache, fontconfig
        self.runtime = os.path.join(carpeta, "runtime")
        for d in (self.casa, self.cache, self.runtime):
            os.makedirs(d, mode=0o700)
        self.xvfb = self.bus = None
        self.entorno = dict(os.environ)
        for v in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BRIMHARROW_DEPURAR", "XDG_CONFIG_DIRS", "LANGUAGE",
                  "LC_ALL", "LC_MESSAGES"):
            self.entorno.pop(v, None)
        # LANG=C.UTF-8: the launcher picks Spanish, as the floor's state messages say.
        self.entorno.update(HOME=self.casa, XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=self.runtime,
                            GDK_BACKEND="x11", LANG="C.UTF-8")
        try:
            lee, escribe = os.pipe()
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(escribe), "-screen", "0", "1280x800x24",
                                          "-nolisten", "tcp", "-noreset"],
                                         pass_fds=(escribe,), start_new_session=True, stderr=subprocess.DEVNULL)
            os.close(escribe)
            pantalla = self._linea(lee, "Xvfb")
            os.close(lee)
            self.entorno["DISPLAY"] = ":" + pantalla
            # The bus and what it activates (the accessibility bus) live in the same environment.
            with open(os.path.join(carpeta, "dbus.log"), "w") as registro:
                self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                            stdout=subprocess.PIPE, stderr=registro, env=self.entorno,
                                            start_new_session=True)
            self.entorno["DBUS_SESSION_BUS_ADDRESS"] = self._linea(self.bus.stdout.fileno(), "dbus-daemon")
        except BaseException:
            self.cerrar()
            raise

    @staticmethod
    def _linea(fd, quien):
        texto = b""
        fin = time.monotonic() + 10
        while not texto.endswith(b"\n"):
            if not select.select([fd], [], [], max(0.0, fin - time.monotonic()))[0]:
                raise SystemExit("%s did not start" % quien)
            parte = os.read(fd, 256)
            if not parte:
                raise SystemExit("%s did not start" % quien)
            texto += parte
        return texto.decode().strip()

    def cerrar(self):
        for p in (self.bus, self.xvfb):
            if p is not None:
                terminar(p)


# ---------------------------------------------------------------- one start

class Arranque:
    def __init__(self, listo_s, procesos, unico_kb, cuadro_s=None):
        self.listo_s, self.procesos, self.unico_kb = listo_s, procesos, unico_kb
        self.cuadro_s = cuadro_s
        self.pss_kb = sum(p.pss_kb for p in procesos)
        self.rss_kb = sum(p.rss_kb for p in procesos)
        self.cpu_s = sum(p.cpu_s for p in procesos)


def arrancar(lado, argv, sesion, servidor, carpeta, espera=ESPERA_LISTO_S):
    """Starts one side, waits for its "listo", lets it settle, measures it and ends it. The launcher's
    "listo" comes from the server's log, the floor's from its output."""
    del_servidor = lado == "lanzador"
    # A first start every time: no preferences, no install.
    shutil.rmtree(carpeta, ignore_errors=True)
    entorno = dict(sesion.entorno)
    entorno.update(XDG_CONFIG_HOME=os.path.join(carpeta, "config"), XDG_DATA_HOME=os.path.join(carpeta, "datos"),
                   XDG_STATE_HOME=os.path.join(carpeta, "estado"))
    for d in (entorno["XDG_CONFIG_HOME"], entorno["XDG_DATA_HOME"], entorno["XDG_STATE_HOME"]):
        os.makedirs(d)
    errores = open(os.path.join(carpeta, "stderr.txt"), "w")
    marca = servidor.marca()
    t0 = time.time()
    proc = subprocess.Popen(argv, env=entorno, stdout=errores if del_servidor else subprocess.PIPE, stderr=errores,
                            start_new_session=True)
    try:
        fin = t0 + espera
        listo = cuadro = None
        salida = b""
        while listo is None:
            if proc.poll() is not None:
                errores.flush()
                with open(errores.name) as f:
                    raise SystemExit("%s ended before its page was ready (%s):\n%s"
                                     % (lado, proc.returncode, f.read()[-3000:]))
            if time.time() > fin:
                if del_servidor:
                    raise SystemExit("lanzador: no version.json request reached nginx within %.0f s (is the build "
                                     "pinned to the benchmark's certificate? see %s)" % (espera, errores.name))
                raise SystemExit("%s: no \"listo\" within %.0f s (see %s)" % (lado, espera, errores.name))
            if del_servidor:
                time.sleep(0.02)
                for campos in servidor.lineas(marca):
                    if campos[0] == "/descargas/version.json":
                        listo = float(campos[3]) - float(campos[4])
                        break
            else:
                if select.select([proc.stdout], [], [], 0.05)[0]:
                    parte = os.read(proc.stdout.fileno(), 4096)
                    salida += parte
                    for l in salida.decode(errors="replace").splitlines():
                        if l.startswith("listo "):
                            listo = int(l.split()[1]) / 1e6
                        elif l.startswith("cuadro "):
                            cuadro = int(l.split()[1]) / 1e6
        time.sleep(max(0.0, listo + ASENTAR_S - time.time()))
        pids = arbol(proc.pid)
        if del_servidor:
            # The launcher notes its first frame in its log: "ventana: primer cuadro (reloj N µs)".
            registro = os.path.join(entorno["XDG_STATE_HOME"], "Brimharrow Lanzador", "brimharrow.log")
            try:
                with open(registro, encoding="utf-8", errors="replace") as f:
                    for l in f:
                        if "primer cuadro (reloj " in l:
                            cuadro = int(l.split("(reloj ")[1].split()[0]) / 1e6
                            break
            except OSError:
                pass
        return Arranque(listo - t0, medir_procesos(pids), residente_unico(pids),
                        None if cuadro is None else cuadro - t0)
    finally:
        terminar(proc)
        if proc.stdout:
            proc.stdout.close()
        errores.close()


# ---------------------------------------------------------------- the step

def respuestas(archivo, carpeta_datos, version, total):
    """The state messages the launcher sends on a first start (one at "listo", one once the release's
    manifest is in), as scripts for the floor: both pages then end on the same screen."""
    st = os.statvfs(os.path.dirname(archivo))  # the same disk
    estado = {"t": "estado", "plataforma": "mac", "idioma": "es", "ruta": os.path.join(carpeta_datos, "Brimharrow"),
              "libre": st.f_bavail * st.f_frsize, "parcial": False, "instalado": False, "version": "", "nueva": "",
              "inicio": "completa"}
    primero = dict(estado, pantalla="instalar")
    segundo = dict(estado, version=version, nueva=version, total=total, necesita=total + 300000000)
    with open(archivo, "w") as f:
        for m in (primero, segundo):
            f.write("window.instalador&&instalador.mensaje(%s)\n" % json.dumps(m, separators=(",", ":")))


def correr(salida, lanzador, minima, ui, servidor, base, arranques, version, total):
    """Alternating starts of the launcher and the floor, after one warm-up start of each."""
    r = {"lanzador": [], "minima": []}
    # A plain kill of the benchmark still ends what it started.
    anterior = signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sesion = None
    try:
        sesion = Sesion(os.path.join(salida, "escritorio"))
        sesion.entorno["BRIMHARROW_SERVIDOR"] = base
        guion = os.path.join(sesion.carpeta, "respuestas.js")
        respuestas(guion, os.path.join(sesion.carpeta, "minima", "datos"), version, total)
        lados = {
            "lanzador": [lanzador],
            "minima": [minima, ui, guion],
        }
        print("desktop: warming up (Xvfb %s)…" % sesion.entorno["DISPLAY"], flush=True)
        for lado, argv in lados.items():
            arrancar(lado, argv, sesion, servidor, os.path.join(sesion.carpeta, lado))
        for n in range(arranques):
            orden = ["lanzador", "minima"] if n % 2 == 0 else ["minima", "lanzador"]
            for lado in orden:
                time.sleep(0.3)
                m = arrancar(lado, lados[lado], sesion, servidor, os.path.join(sesion.carpeta, lado))
                r[lado].append(m)
            with open("/proc/loadavg") as f:
                carga = " ".join(f.read().split()[:3])
            cuadro = lambda m: "–" if m.cuadro_s is None else "%.0f" % (1000 * m.cuadro_s)
            print("desktop %d/%d: launcher frame %s ms, listo %.0f ms, %.0f MB · floor frame %s ms, listo %.0f ms, "
                  "%.0f MB (load %s)"
                  % (n + 1, arranques, cuadro(r["lanzador"][-1]), 1000 * r["lanzador"][-1].listo_s,
                     r["lanzador"][-1].pss_kb / 1024, cuadro(r["minima"][-1]), 1000 * r["minima"][-1].listo_s,
                     r["minima"][-1].pss_kb / 1024, carga), flush=True)
    finally:
        if sesion is not None:
            sesion.cerrar()
        signal.signal(signal.SIGTERM, anterior)
    return r


def informe(r):
    """The desktop table, as lines of Markdown."""
    L, M = r["lanzador"], r["minima"]
    lineas = []
    w = lineas.append
    w("Desktop start · %d starts each, alternating, after one warm-up each · Xvfb 1280×800×24, private session "
      "bus · medians" % len(L))
    w("")
    w("| measure | tool | median | range | launcher ÷ floor | goal | met |")
    w("|---|---|---:|---:|---:|---|---|")

    def fila(medida, herramienta, ms, valor, formato, base=None, tope=None):
        v = [valor(m) for m in ms]
        if base is None:
            razon = veredicto = meta = ""
        else:
            rv = statistics.median(valor(m) for m in base) / statistics.median(v)
            razon = "%.2f×" % rv
            meta = "" if tope is None else "≤ %.1f×" % tope
            veredicto = "" if tope is None else ("yes" if rv <= tope else "**no**")
        w("| %s | %s | %s | %s–%s | %s | %s | %s |"
          % (medida, herramienta, formato % statistics.median(v), formato % min(v), formato % max(v), razon, meta,
             veredicto))

    lanzador, suelo = "`brimharrow`", "bare WebKitGTK window (`ventana_minima`)"
    medidas = [
        ("start to the window's first painted frame, ms", lambda m: 1000 * m.cuadro_s, "%.0f", 1.2),
        ("start to the page's \"listo\", ms", lambda m: 1000 * m.listo_s, "%.0f", 1.2),
        ("PSS, process and its web processes, MB", lambda m: m.pss_kb / 1024, "%.1f", 1.2),
        ("resident pages of the same, each counted once, MB", lambda m: m.unico_kb / 1024, "%.1f", 1.2),
        ("RSS summed over the same, MB", lambda m: m.rss_kb / 1024, "%.1f", None),
        ("CPU s of the same, start to \"listo\" + %.0f s" % ASENTAR_S, lambda m: m.cpu_s, "%.2f", None),
    ]
    if any(m.unico_kb is None for m in L + M):
        medidas = [x for x in medidas if not x[0].startswith("resident pages")]
    if any(m.cuadro_s is None for m in L + M):
        medidas = [x for x in medidas if not x[0].startswith("start to the window's")]
    for medida, valor, formato, tope in medidas:
        fila(medida, lanzador, L, valor, formato)
        fila("", suelo, M, valor, formato, L, tope)
    w("")
    w("| process | launcher PSS MB | floor PSS MB | launcher CPU s | floor CPU s |")
    w("|---|---:|---:|---:|---:|")
    # Per kind of process (the started one is "the window"), medians over the starts.
    def por_tipo(ms, raiz):
        tipos = {}
        for m in ms:
            suma = {}
            for p in m.procesos:
                a = suma.setdefault("the window" if p.nombre == raiz else p.nombre, [0, 0.0])
                a[0] += p.pss_kb
                a[1] += p.cpu_s
            for t, a in suma.items():
                tipos.setdefault(t, []).append(a)
        return {t: (statistics.median(a[0] for a in v) / 1024, statistics.median(a[1] for a in v))
                for t, v in tipos.items()}

    tl, tm = por_tipo(L, "brimharrow"), por_tipo(M, "ventana_minima")
    for t in ["the window"] + sorted((set(tl) | set(tm)) - {"the window"}):
        a, b = tl.get(t), tm.get(t)
        w("| %s | %s | %s | %s | %s |" % (t, "%.1f" % a[0] if a else "–", "%.1f" % b[0] if b else "–",
                                          "%.2f" % a[1] if a else "–", "%.2f" % b[1] if b else "–"))
    w("")
    w("The first painted frame is the window's first `draw` (GTK): the launcher notes it in its log, the floor "
      "prints it. The launcher's frame shows the page's background colour and its loading text; the floor's is the "
      "toolkit's empty window, which the web view paints over later.")
    w("")
    w("The launcher's \"listo\" is when nginx accepted the connection of its first `version.json` request, so it "
      "also counts the few milliseconds from the message to that connection (the check's thread and libcurl "
      "starting). PSS shares each page among every process that maps it, other programs' too (a WebKitGTK "
      "process running elsewhere lowers both sides' PSS), so it moves with the machine; the resident pages "
      "counted once do not.")
    return lineas
