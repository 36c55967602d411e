#!/usr/bin/env python3
"""The folders of src/ as floors, and the includes between them.

Prints every folder-to-folder import with its count, the circles between folders, and the imports that run
up the floors (a folder including one that stands above it). With --check, exits 1 when there is a circle or
an upward import, so a test can keep the layers as they are.

    scripts/layers.py [--check] [src folder]
"""
import os
import re
import sys
from collections import defaultdict

# Bottom to top: each folder may include those below it, never one above.
FLOORS = ["gif", "processing", "platform", "helpers", "shell", "dialogs", "editor", "capture", "main.cpp"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)


def imports(src):
    edges = defaultdict(list)  # (from, to) -> [file, ...]
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src)
            folder = rel.split(os.sep)[0]
            with open(path, encoding="utf-8") as f:
                for target in INCLUDE.findall(f.read()):
                    if target != folder and target in FLOORS:
                        edges[(folder, target)].append(rel)
    return edges


def circles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on, groups, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group, key=FLOORS.index))

    for v in list(graph):
        if v not in index:
            visit(v)
    return groups


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    edges = imports(src)
    print("imports between folders (floors, bottom to top: %s)" % " < ".join(FLOORS))
    for (a, b), files in sorted(edges.items(), key=lambda e: (FLOORS.index(e[0][0]), FLOORS.index(e[0][1]))):
        print("  %-10s -> %-10s %3d" % (a, b, len(files)))
    groups = circles(edges)
    upward = [(a, b, f) for (a, b), files in edges.items() if FLOORS.index(b) > FLOORS.index(a) for f in files]
    pairs = sorted({tuple(sorted((a, b), key=FLOORS.index)) for (a, b) in edges if (b, a) in edges},
                   key=lambda p: (FLOORS.index(p[0]), FLOORS.index(p[1])))
    print("folders that include each other: %d" % len(pairs))
    for a, b in pairs:
        print("  %s <-> %s" % (a, b))
    print("circles between folders: %d" % len(groups))
    for g in groups:
        print("  " + " <-> ".join(g))
    print("imports up the floors: %d" % len(upward))
    for a, b, f in sorted(upward):
        print("  %s includes %s/" % (f, b))
    if "--check" in sys.argv and (groups or upward):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
