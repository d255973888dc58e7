#!/usr/bin/env python3
"""The layer check: reads the #include lines of src/ and fails on an include that runs
from a lower layer to a higher one, or on a circle of files.

A header and its source file (a/b.h and a/b.cpp) are one node. The layer of a node is the
folder it lives in, matched against LAYERS.

    scripts/check_layers.py [--root DIR]    DIR holds src/ (default: the repository)
"""

import argparse
import os
import re
import sys

# The layers, bottom to top: each may include its own files and those of the layers below it.
LAYERS = [
    "capture",  # pure: includes nothing of the project
    "platform/core",  # the seams the logic reaches the machine through, the text screen grid
    "settings",  # the settings record, its option tables, run state and file
    "toolkit",  # keys, screen primitives, numeric field editor
    "serial",  # UART driver, command frames and the reply wait
    "modes",  # every screen that talks to the reader
    "shell",  # start-up, main menu, settings screen
    "app",  # the composition root: binds the seams and starts the console
]
# Implementations of the seams beside the core: they may include the bottom layers (and their
# own files); of the project, only the composition root includes them (and the tests).
BESIDE_CORE = {
    "platform/host": ["capture", "platform/core"],
    "platform/test": ["capture", "platform/core"],
}
USERS_OF_BESIDE_CORE = ["app"]
# The host's folders, by concern: each may include the bottom layers, its own files and those of
# the folders named here. No file of the host is outside them.
HOST = "platform/host"
HOST_PARTS = {
    "platform/host/process": [],  # signals, the one loop, the clock: used by every other folder
    "platform/host/terminal": ["platform/host/process"],  # renderer, terminfo, keys, status line
    "platform/host/serial": ["platform/host/process"],  # 8250 emulation, lines, adapters, ports
    "platform/host/output": ["platform/host/process"],  # the capture's writer, the user's files
    "platform/host/session": ["platform/host/process", "platform/host/terminal",
                              "platform/host/serial", "platform/host/output"],  # binds them
}

# Known edges that break the rules, each with the change that removes it. Reported on every
# run; they do not fail the check. None is left.
ALLOWED = {}

# "a/b.h", and <a/b.h>: the compiler finds a file of src/ by either, since src/ is on its
# include path. An angle include that names no file of src/ is a system header.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def layer_of(node):
    """The layer a node belongs to: the longest layer folder that holds it, or None."""
    best = None
    for layer in LAYERS + list(BESIDE_CORE) + list(HOST_PARTS):
        if node == layer or node.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def may_include(source_layer, target_layer):
    if source_layer == target_layer:
        return True
    if source_layer in HOST_PARTS:
        return target_layer in HOST_PARTS[source_layer] or target_layer in BESIDE_CORE[HOST]
    if target_layer in HOST_PARTS:
        return source_layer in USERS_OF_BESIDE_CORE
    if source_layer in BESIDE_CORE:
        return target_layer in BESIDE_CORE[source_layer]
    if target_layer in BESIDE_CORE:
        return source_layer in USERS_OF_BESIDE_CORE
    return LAYERS.index(target_layer) < LAYERS.index(source_layer)


def node_of(path):
    return os.path.splitext(path)[0]


def read_graph(src):
    """Nodes and include edges of the tree under src, and the problems found reading it."""
    files = []
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                files.append(os.path.relpath(os.path.join(directory, name), src))
    known = set(files)
    nodes = {node_of(f) for f in files}
    edges = {}  # (from node, to node) -> the file and line that makes it
    problems = []
    for f in sorted(files):
        with open(os.path.join(src, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                if name is None:
                    if os.path.normpath(match.group(2)) in known:
                        edge = (node_of(f), node_of(os.path.normpath(match.group(2))))
                        if edge[0] != edge[1]:
                            edges.setdefault(edge, f"{f}:{number}")
                    continue
                beside = os.path.normpath(os.path.join(os.path.dirname(f), name))
                target = name if name in known else beside if beside in known else None
                if target is None:
                    problems.append(f"{f}:{number}: includes \"{name}\", which is not in src/")
                    continue
                edge = (node_of(f), node_of(target))
                if edge[0] != edge[1]:
                    edges.setdefault(edge, f"{f}:{number}")
    return nodes, edges, problems


def circles(nodes, edges):
    """The strongly connected groups of more than one node (Tarjan), each as a sorted list."""
    successors = {n: [] for n in nodes}
    for a, b in edges:
        successors[a].append(b)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(successors[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is None:
                work.pop()
                if work:
                    parent = work[-1][0]
                    low[parent] = min(low[parent], low[node])
                if low[node] == index[node]:
                    group = []
                    while True:
                        member = stack.pop()
                        on_stack.discard(member)
                        group.append(member)
                        if member == node:
                            break
                    if len(group) > 1:
                        groups.append(sorted(group))
            elif child not in index:
                index[child] = low[child] = counter[0]
                counter[0] += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(successors[child]))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])

    for n in sorted(nodes):
        if n not in index:
            visit(n)
    return groups


def check(root):
    src = os.path.join(root, "src")
    nodes, edges, problems = read_graph(src)
    allowed_seen = []
    for n in sorted(nodes):
        if layer_of(n) is None:
            problems.append(f"{n}: in no layer (add its folder to LAYERS in this script)")
        elif layer_of(n) == HOST:
            problems.append(f"{n}: in no folder of the host (HOST_PARTS in this script)")
    for (a, b), where in sorted(edges.items()):
        la, lb = layer_of(a), layer_of(b)
        if la is None or lb is None or may_include(la, lb):
            continue
        if (a, b) in ALLOWED:
            allowed_seen.append(f"{where}: {a} -> {b} ({la} -> {lb}): allowed for now, "
                                f"{ALLOWED[(a, b)]}")
            continue
        problems.append(f"{where}: {a} ({la}) includes {b} ({lb}), which it may not use")
    for group in circles(nodes, edges):
        problems.append("circle of files: " + " <-> ".join(group))
    for a, b in sorted(set(ALLOWED) - set(edges)):
        print(f"check_layers: {a} -> {b} is gone: remove it from ALLOWED")
    for line in allowed_seen:
        print("check_layers: known upward include " + line)
    if problems:
        for line in problems:
            print("check_layers: " + line, file=sys.stderr)
        print(f"check_layers: FAILED, {len(problems)} problem(s)", file=sys.stderr)
        return 1
    counts = {}
    for n in nodes:
        counts[layer_of(n)] = counts.get(layer_of(n), 0) + 1
    order = " -> ".join(f"{layer} ({counts.get(layer, 0)})" for layer in LAYERS)
    beside = ", ".join(f"{layer} ({counts.get(layer, 0)})" for layer in BESIDE_CORE
                       if layer != HOST)
    host = ", ".join(f"{part[len(HOST) + 1:]} ({counts.get(part, 0)})" for part in HOST_PARTS)
    print(f"check_layers: ok, {len(nodes)} nodes, {len(edges)} edges, no circle")
    print(f"check_layers: layers (nodes): {order}; beside the core: {beside}; {HOST}: {host}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.dirname(here))
    return check(parser.parse_args().root)


if __name__ == "__main__":
    sys.exit(main())
