#!/usr/bin/env python3
"""Checks the includes of src/ against the layers its CMake files link.

A file may include its own folder's headers and those of the layers its folder links (BELOW in
vex_layer, followed down), and no include may lead back to the file it starts from. The link checks
refuse a call upward; this refuses a header upward, which a link never sees (a struct, an inline).
Prints each fault and exits 1 on any."""
import os
import re
import sys


def layers(src):
    below = {}
    for name in sorted(os.listdir(src)):
        cmake = os.path.join(src, name, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        text = open(cmake, encoding="utf-8").read()
        m = re.search(r"vex_layer\(\s*(\w+)\s+SOURCES[^)]*?\bBELOW\b([^)]*)\)", text, re.S)
        if not m:
            sys.exit(f"{cmake}: no vex_layer(... BELOW ...)")
        below[m.group(1)] = {b[len("vex_"):] for b in m.group(2).split() if b.startswith("vex_")}
    reach = {}

    def down(name, seen=()):
        if name in seen:
            sys.exit(f"the layers link in a ring: {' -> '.join(seen + (name,))}")
        if name not in reach:
            out = set()
            for b in below.get(name, ()):
                out |= {b} | down(b, seen + (name,))
            reach[name] = out
        return reach[name]

    for name in below:
        down(name)
    return reach


def includes(src):
    found = {}
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith((".cpp", ".hpp")):
                path = os.path.join(root, f)
                rel = os.path.relpath(path, src)
                found[rel] = re.findall(r'^\s*#\s*include\s+"([^"]+)"', open(path, encoding="utf-8").read(), re.M)
    return found


def main(src):
    reach = layers(src)
    graph = includes(src)
    faults = []
    for rel, incs in sorted(graph.items()):
        layer = rel.split(os.sep)[0]
        for inc in incs:
            target = inc.split("/")[0]
            if target in reach and target != layer and target not in reach.get(layer, set()):
                faults.append(f"{rel}: includes {inc}, a layer {layer} does not link")
    # A ring of includes, found by a depth-first walk over the files of src/.
    state, stack = {}, []

    def walk(f):
        state[f] = 1
        stack.append(f)
        for inc in graph.get(f, ()):
            if inc not in graph:
                continue
            if state.get(inc) == 1:
                faults.append("include ring: " + " -> ".join(stack[stack.index(inc):] + [inc]))
            elif inc not in state:
                walk(inc)
        stack.pop()
        state[f] = 2

    for f in sorted(graph):
        if f not in state:
            walk(f)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")))
