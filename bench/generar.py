#!/usr/bin/env python3
"""Deterministic synthetic game release for the benchmarks.

    generar.py base  TAMANO APP          a release shaped like a real game build
    generar.py cambiar APP1 APP2 VERSION  APP2 = APP1 with every 20th file given new content
                                          (unchanged files hard-linked); prints the changed bytes
    generar.py bloques APP1 APP2 VERSION  APP2 = APP1 with 1 MiB new in the middle of each large file
                                          and 16 bytes new in the middle of 20 bundles
    generar.py todo APP1 APP2 VERSION     APP2 = APP1 with every byte of the large files new

Contents come from AES-CTR over zeros (openssl enc), so they are incompressible and the same on
every machine; sizes and names come from a seeded PRNG.
"""
import json
import os
import random
import shutil
import subprocess
import sys

TAMANOS = {
    # large files, medium bundles (count, MB range), small files (count, KB range)
    "pequeno": dict(grandes=[30, 20], bundles=(30, 1, 2), pequenos=(200, 1, 100)),
    "completo": dict(grandes=[300, 200, 150, 100], bundles=(200, 1, 6), pequenos=(1290, 1, 100)),
    # the three-mirror run: enough for a steady measure over 150 Mbit/s (about 20 s)
    "espejos": dict(grandes=[80, 60, 40, 30], bundles=(40, 1, 6), pequenos=(200, 1, 100)),
}
MB = 1_000_000
KB = 1_000
AA = "Contents/Resources/Data/StreamingAssets/aa/"
NOMBRES_GRANDES = ["data.unity3d", "sharedassets0.resource", "resources.assets.resS", "level0.resS"]
MIB = 1 << 20


class Flujo:
    """An endless incompressible byte stream: AES-128-CTR of zeros under a key named by `semilla`."""

    def __init__(self, semilla):
        clave = ("%032x" % (hash_estable(semilla) & ((1 << 128) - 1)))
        self.proc = subprocess.Popen(
            ["openssl", "enc", "-aes-128-ctr", "-nosalt", "-K", clave, "-iv", "0" * 32, "-in", "/dev/zero"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)

    def copiar(self, destino, n):
        with open(destino, "wb") as f:
            while n > 0:
                trozo = self.proc.stdout.read(min(n, 4 << 20))
                if not trozo:
                    raise SystemExit("openssl enc stopped early")
                f.write(trozo)
                n -= len(trozo)

    def leer(self, n):
        r = bytearray()
        while len(r) < n:
            trozo = self.proc.stdout.read(n - len(r))
            if not trozo:
                raise SystemExit("openssl enc stopped early")
            r += trozo
        return bytes(r)

    def cerrar(self):
        self.proc.kill()
        self.proc.wait()


def hash_estable(texto):
    # Python's hash() is salted per process; this one is not.
    h = 1469598103934665603
    for b in texto.encode():
        h = ((h ^ b) * 1099511628211) & ((1 << 128) - 1)
    return h


def plan(tamano):
    """[(relative path, size in bytes)] for the release, sorted by path."""
    p = TAMANOS[tamano]
    azar = random.Random("brimharrow-" + tamano)
    archivos = []
    for mb, nombre in zip(p["grandes"], NOMBRES_GRANDES):
        archivos.append(("Contents/Resources/Data/" + nombre, mb * MB + azar.randrange(MB)))
    n, lo, hi = p["bundles"]
    bundles = []
    for i in range(n):
        grupo = azar.choice(["defaultlocalgroup", "personajes", "mapas", "audio", "interfaz"])
        ruta = AA + "StandaloneOSX/%s_assets_all_%016x.bundle" % (grupo, azar.getrandbits(64))
        archivos.append((ruta, azar.randrange(lo * MB, hi * MB)))
        bundles.append(ruta)
    n, lo, hi = p["pequenos"]
    carpetas = ["Contents/Resources/Data/Managed/", "Contents/Resources/Data/", "Contents/Resources/Data/Resources/",
                "Contents/Resources/Data/StreamingAssets/Misiones/", "Contents/Resources/Data/il2cpp_data/Metadata/",
                "Contents/Resources/Data/StreamingAssets/Textos/es/", "Contents/Resources/Data/StreamingAssets/Textos/en/"]
    extensiones = [".dll", ".assets", ".resource", ".json", ".dat", ".txt", ".txt"]
    for i in range(n):
        k = azar.randrange(len(carpetas))
        ruta = "%sarchivo_%04d%s" % (carpetas[k], i, extensiones[k])
        archivos.append((ruta, azar.randrange(lo * KB, hi * KB)))
    archivos.append(("Contents/MacOS/Brimharrow", 180 * KB))
    archivos.sort()
    return archivos, bundles


def escribir_texto(ruta, texto):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "w") as f:
        f.write(texto)


def info_plist(version):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n'
            "<key>CFBundleIdentifier</key><string>com.brimharrow.juego</string>\n"
            "<key>CFBundleShortVersionString</key><string>%s</string>\n</dict></plist>\n" % version)


def base(tamano, app):
    archivos, bundles = plan(tamano)
    flujo = Flujo("base-" + tamano)
    try:
        for ruta, n in archivos:
            destino = os.path.join(app, ruta)
            os.makedirs(os.path.dirname(destino), exist_ok=True)
            flujo.copiar(destino, n)
    finally:
        flujo.cerrar()
    catalogo = {"m_LocatorId": "AddressablesMainContentCatalog", "m_InternalIds": bundles}
    escribir_texto(os.path.join(app, AA + "catalog.json"), json.dumps(catalogo, indent=1))
    escribir_texto(os.path.join(app, "Contents/Info.plist"), info_plist("1.0.0"))
    os.chmod(os.path.join(app, "Contents/MacOS/Brimharrow"), 0o755)


def listar(app):
    r = []
    for carpeta, _, nombres in os.walk(app):
        for n in nombres:
            r.append(os.path.relpath(os.path.join(carpeta, n), app))
    return sorted(r)


def cambiar(app1, app2, version):
    """Every 20th file (by path) gets new content of the same size; the rest are hard links."""
    flujo = Flujo("cambio-" + version)
    cambiados = 0
    try:
        for i, ruta in enumerate(listar(app1)):
            origen, destino = os.path.join(app1, ruta), os.path.join(app2, ruta)
            os.makedirs(os.path.dirname(destino), exist_ok=True)
            if ruta == "Contents/Info.plist":
                escribir_texto(destino, info_plist(version))
                cambiados += os.path.getsize(destino)
            elif i % 20 == 7:
                n = os.path.getsize(origen)
                flujo.copiar(destino, n)
                cambiados += n
            else:
                os.link(origen, destino)
    finally:
        flujo.cerrar()
    print(cambiados)


def es_grande(ruta):
    return ruta.startswith("Contents/Resources/Data/") and ruta.rsplit("/", 1)[1] in NOMBRES_GRANDES


def es_bundle(ruta):
    return ruta.startswith(AA + "StandaloneOSX/") and ruta.endswith(".bundle")


def editar(app1, app2, version, cambio):
    """APP2 = APP1 with Info.plist at `version` and, for every file that cambio(ruta, tamano) answers with a
    list of (offset, length), those stretches given new bytes (the file copied first); the other files are
    hard links."""
    flujo = Flujo("bloques-" + version)
    try:
        for ruta in listar(app1):
            origen, destino = os.path.join(app1, ruta), os.path.join(app2, ruta)
            os.makedirs(os.path.dirname(destino), exist_ok=True)
            tramos = cambio(ruta, os.path.getsize(origen))
            if ruta == "Contents/Info.plist":
                escribir_texto(destino, info_plist(version))
            elif tramos:
                shutil.copyfile(origen, destino)
                shutil.copymode(origen, destino)
                with open(destino, "r+b") as f:
                    for desde, largo in tramos:
                        f.seek(desde)
                        while largo > 0:
                            pieza = min(largo, 4 << 20)
                            f.write(flujo.leer(pieza))
                            largo -= pieza
            else:
                os.link(origen, destino)
    finally:
        flujo.cerrar()


def bloques(app1, app2, version):
    """1 MiB new in the middle of each large file; 16 bytes new in the middle of 20 bundles spread over the
    bundle list (by path)."""
    bundles = [r for r in listar(app1) if es_bundle(r)]
    elegidos = {bundles[i * len(bundles) // 20] for i in range(min(20, len(bundles)))}

    def cambio(ruta, n):
        if es_grande(ruta):
            return [(n // 2 - MIB // 2, MIB)]
        if ruta in elegidos:
            return [(n // 2 - 8, 16)]
        return []
    editar(app1, app2, version, cambio)


def todo(app1, app2, version):
    """Every byte of the large files new."""
    editar(app1, app2, version, lambda ruta, n: [(0, n)] if es_grande(ruta) else [])


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "base" and sys.argv[2] in TAMANOS:
        base(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "cambiar":
        cambiar(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 5 and sys.argv[1] == "bloques":
        bloques(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 5 and sys.argv[1] == "todo":
        todo(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
