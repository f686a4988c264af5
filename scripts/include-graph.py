#!/usr/bin/env python3
"""The import graph of the product code, measured from its include lines.

A unit is a header with its .cpp (tests left out); unit A imports unit B when
a file of A includes B's header. Prints the circles (units that import each
other in a loop), the imports that run from a lower room up to a higher one
(the floors of rooms.txt), and the circles between whole rooms. Run from
anywhere: scripts/include-graph.py
"""
import os, re, sys
from collections import defaultdict

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_rooms():
    """The rooms of rooms.txt: their floors by name, and (folder, name) pairs longest folder first."""
    floors, folders = {}, []
    for line in open(os.path.join(ROOT, "rooms.txt")):
        fields = line.split()
        if not fields or fields[0].startswith("#"): continue
        name, folder, _library, floor = fields[:4]
        floors[name] = int(floor)
        folders.append((folder.rstrip("/") + "/", name))
    folders.sort(key=lambda pair: -len(pair[0]))
    return floors, folders


FLOORS, FOLDERS = read_rooms()


def room_of(path):
    """The room a product path belongs to, or None outside the product code."""
    for prefix, room in FOLDERS:
        if path.startswith(prefix): return room
    return None


def units():
    """Maps each unit (path without extension) to the files it consists of."""
    found = defaultdict(list)
    for top in sorted({prefix.split("/")[0] for prefix, _ in FOLDERS}):
        for base, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                if name.endswith((".h", ".cpp")) and not name.endswith("_test.cpp") and name != "main.cpp":
                    path = os.path.relpath(os.path.join(base, name), ROOT)
                    found[os.path.splitext(path)[0]].append(path)
    return found


def circles(graph):
    """The strongly connected parts of more than one unit (Tarjan)."""
    index, low, stack, on, out, n = {}, {}, [], set(), [], [0]
    def visit(v):
        index[v] = low[v] = n[0]; n[0] += 1; stack.append(v); on.add(v)
        for w in graph[v]:
            if w not in index: visit(w); low[v] = min(low[v], low[w])
            elif w in on: low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop(); on.discard(w); part.append(w)
                if w == v: break
            if len(part) > 1: out.append(sorted(part))
    sys.setrecursionlimit(10000)
    for v in list(graph): 
        if v not in index: visit(v)
    return out


def main():
    """Prints the measure; exit 0."""
    all_units = units()
    graph = {u: set() for u in all_units}
    for unit, files in all_units.items():
        for path in files:
            for line in open(os.path.join(ROOT, path), errors="replace"):
                m = INCLUDE.match(line)
                target = m and os.path.splitext(m.group(1))[0]
                if target in all_units and target != unit: graph[unit].add(target)
    up = [(a, b) for a in graph for b in graph[a] if FLOORS[room_of(b)] > FLOORS[room_of(a)]]
    loops = circles(graph)
    print(f"{len(graph)} units, {sum(map(len, graph.values()))} imports")
    print(f"circles: {len(loops)}")
    for part in loops: print("  " + " <-> ".join(part))
    print(f"imports that run back up: {len(up)}")
    for a, b in sorted(up): print(f"  {a} -> {b}")
    rooms = defaultdict(set)
    for a in graph:
        for b in graph[a]:
            if room_of(a) != room_of(b): rooms[room_of(a)].add(room_of(b))
    for r in FLOORS: rooms.setdefault(r, set())
    room_loops = circles(rooms)
    print(f"between rooms: {sum(map(len, rooms.values()))} imports, circles: {len(room_loops)}")
    for part in room_loops: print("  " + " <-> ".join(part))


if __name__ == "__main__":
    main()
