#!/usr/bin/python3
# What a screen reader hears of the launcher, for the real-window tests: an AT-SPI client on the
# accessibility bus of the test's session bus (DBUS_SESSION_BUS_ADDRESS), as Orca is one.
#   lector.py SALIDA
# Appends to SALIDA.eventos, one JSON object a line, what a screen reader is told by itself: text
# inserted ("texto", with its live politeness in "vivo"; WebKitGTK sends none for a live region of
# the page) and each object that takes the keyboard focus ("foco"); SALIDA.listo says it listens.
# Runs until killed.
#   lector.py --arbol SALIDA
# Writes the tree of the application org.brimharrow.Lanzador (web document included) to SALIDA as
# a list of nodes, and ends: a client of its own each time, since a client that stays keeps what it
# read before (states, descriptions) longer than the page keeps them.

import json
import os
import sys

import pyatspi
from gi.repository import GLib

APLICACION = "org.brimharrow.Lanzador"


def atributos(acc):
    try:
        return {k: v for k, v in (a.split(":", 1) for a in acc.getAttributes() if ":" in a)}
    except Exception:
        return {}


def nodo(acc, hondo):
    n = {"rol": acc.getRoleName(), "nombre": acc.name or "", "descripcion": acc.description or "", "hondo": hondo}
    try:
        n["estados"] = sorted(pyatspi.stateToString(e) for e in acc.getState().getStates())
    except Exception:
        n["estados"] = []
    try:
        valor = acc.queryValue()
        n["valor"] = valor.currentValue
        n["minimo"] = valor.minimumValue
        n["maximo"] = valor.maximumValue
    except (NotImplementedError, Exception):
        pass
    a = atributos(acc)
    for clave in ("id", "live", "container-live", "tag"):
        if clave in a:
            n[clave] = a[clave]
    try:
        n["texto"] = acc.queryText().getText(0, -1)[:300]
    except (NotImplementedError, Exception):
        pass
    return n


def recorrer(acc, hondo, lista):
    if acc is None or hondo > 60:
        return
    n = nodo(acc, hondo)
    lista.append(n)
    for i in range(acc.childCount):
        try:
            recorrer(acc.getChildAtIndex(i), hondo + 1, lista)
        except Exception:
            pass


def arbol():
    lista = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APLICACION:
            recorrer(app, 0, lista)
    return lista


def apuntar(ev):
    try:
        fuente = ev.source
        if ev.type.startswith("object:text-changed:insert"):
            a = atributos(fuente)
            linea = {"tipo": "texto", "texto": str(ev.any_data), "rol": fuente.getRoleName(), "nombre": fuente.name or ""}
            linea["vivo"] = a.get("live") or a.get("container-live") or ""
        elif ev.type.startswith("object:state-changed:focused") and ev.detail1 == 1:
            linea = {"tipo": "foco", "rol": fuente.getRoleName(), "nombre": fuente.name or ""}
        else:
            return
        eventos.write(json.dumps(linea, ensure_ascii=False) + "\n")
    except Exception:
        pass


if sys.argv[1] == "--arbol":
    try:
        lista = arbol()
    except Exception as e:
        lista = [{"rol": "error", "nombre": str(e), "hondo": 0}]
    with open(sys.argv[2] + ".tmp", "w") as f:
        json.dump(lista, f, ensure_ascii=False)
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])
    sys.exit(0)

salida = sys.argv[1]
eventos = open(salida + ".eventos", "a", buffering=1)
pyatspi.Registry.registerEventListener(apuntar, "object:text-changed:insert", "object:state-changed:focused")
open(salida + ".listo", "w").close()
pyatspi.Registry.start()
