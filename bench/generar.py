#!/usr/bin/env python3
"""Deterministic synthetic game release for the benchmarks.

    generar.py base  TAMANO APP          a release shaped like a real game build
    generar.py cambiar APP1 APP2 VERSION  APP2 = APP1 with every 20th file given new content
                                          (unchanged files hard-linked); prints the changed bytes

Contents come from AES-CTR over zeros (openssl enc), so they are incompressible and the same on
every machine; sizes and names come from a seeded PRNG.
"""
import json
import os
import random
import subprocess
import sys

TAMANOS = {
    # large files, medium bundles (count, MB range), small files (count, KB range)
    "pequeno": dict(grandes=[30, 20], bundles=(30, 1, 2), pequenos=(200, 1, 100)),
    "completo": dict(grandes=[300, 200, 150, 100], bundles=(200, 1, 6), pequenos=(1290, 1, 100)),
}
MB = 1_000_000
KB = 1_000
AA = "Contents/Resources/Data/StreamingAssets/aa/"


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
    nombres_grandes = ["data.unity3d", "sharedassets0.resource", "resources.assets.resS", "level0.resS"]
    for mb, nombre in zip(p["grandes"], nombres_grandes):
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


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "base" and sys.argv[2] in TAMANOS:
        base(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "cambiar":
        cambiar(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)
