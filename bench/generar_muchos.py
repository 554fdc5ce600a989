#!/usr/bin/env python3
"""Deterministic release of many small files, for the file-count scaling of the benchmarks.

    generar_muchos.py N APP     N files of 1–16 KiB in a folder tree under APP/Contents/…

A game built from many loose assets: the files sit in a tree of streaming-asset folders
(area / group / batch), about N/40 folders, at least 30 and at most 400, the files dealt over them
unevenly (some folders hold many more than others), plus Info.plist and one executable. Sizes and
names come from a PRNG seeded with N; contents are AES-CTR output (generar.Flujo), so nothing
compresses and the same N gives the same bytes on every machine.
"""
import os
import random
import sys

from generar import Flujo, escribir_texto, info_plist

KIB = 1024
AREAS = ["texturas", "mallas", "audio", "animaciones", "localizacion", "materiales", "niveles", "interfaz"]
EXTENSIONES = {"texturas": ".ktx", "mallas": ".mesh", "audio": ".ogg", "animaciones": ".anim",
               "localizacion": ".json", "materiales": ".mat", "niveles": ".scene", "interfaz": ".uxml"}
RAIZ = "Contents/Resources/Data/StreamingAssets/"


def carpetas(n):
    total = max(30, min(400, n // 40))
    r = []
    for i in range(total):
        area = AREAS[i % len(AREAS)]
        r.append("%s%s/grupo_%02d/lote_%03d/" % (RAIZ, area, (i // len(AREAS)) % 8, i // (8 * len(AREAS))))
    return r


def plan(n):
    """[(relative path, size in bytes)] for the release of n content files, sorted by path."""
    azar = random.Random("brimharrow-muchos-%d" % n)
    lista = carpetas(n)
    # Uneven folders: a folder's weight is drawn once, files go to folders in proportion to it.
    pesos = [azar.choice([1, 1, 2, 3, 5, 8]) for _ in lista]
    archivos = []
    for i in range(n):
        carpeta = azar.choices(lista, weights=pesos)[0]
        area = carpeta[len(RAIZ):].split("/", 1)[0]
        nombre = "%s%s_%06d%s" % (carpeta, area[:3], i, EXTENSIONES[area])
        archivos.append((nombre, azar.randrange(1 * KIB, 16 * KIB + 1)))
    archivos.sort()
    return archivos


def generar(n, app):
    flujo = Flujo("muchos-%d" % n)
    try:
        hechas = set()
        for ruta, tamano in plan(n):
            destino = os.path.join(app, ruta)
            carpeta = os.path.dirname(destino)
            if carpeta not in hechas:
                os.makedirs(carpeta, exist_ok=True)
                hechas.add(carpeta)
            with open(destino, "wb") as f:
                f.write(flujo.leer(tamano))
        ejecutable = os.path.join(app, "Contents/MacOS/Brimharrow")
        os.makedirs(os.path.dirname(ejecutable), exist_ok=True)
        with open(ejecutable, "wb") as f:
            f.write(flujo.leer(180 * 1000))
        os.chmod(ejecutable, 0o755)
    finally:
        flujo.cerrar()
    escribir_texto(os.path.join(app, "Contents/Info.plist"), info_plist("1.0.0"))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1].isdigit() and int(sys.argv[1]) > 0:
        generar(int(sys.argv[1]), sys.argv[2])
    else:
        sys.exit(__doc__)
