#!/usr/bin/env python3
"""Fails when the includes between the units of src/ form a cycle, and names the units.

A unit is a header with its sources: foo.h, foo.cpp, and every other file whose opening comment
says it belongs there ("// Belongs to the plugins unit (plugins.h)"). The header in parentheses is
read from the file's own folder, else from the nearest folder above that has it. A source with
neither a header of its name nor such a line (a module's entry point, a program) is a unit of its
own. An include from one unit's file of another unit's file is an edge from the one unit to the
other; includes inside a unit and includes of files outside src/ (system and generated headers)
are not edges.

The build enforces the coarser rules beside this one: the folder libraries' dependencies and the
reports' place above the rest of core (CMakeLists.txt).

Usage: check_include_cycles.py [SRC_DIR]   (default: src/ of this checkout)
Exit status 0 without a cycle, 1 with one (each cycle printed with the includes that close it),
2 when a "Belongs to" line names a header that is not there.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.M)
BELONGS = re.compile(r"Belongs to the .*? unit \(([^)\s]+\.h)\)")
SOURCE_SUFFIXES = (".h", ".cpp")


def leading_comment(text):
    """The comment lines at the top of a file, joined (a "Belongs to" line may wrap)."""
    lines = []
    for line in text.splitlines():
        stripped = line.strip()
        if not stripped.startswith("//"):
            break
        lines.append(stripped[2:].strip())
    return " ".join(lines)


def named_header(src, path, name):
    """The header a "Belongs to" line names, from the file's folder or the nearest one above."""
    folder = path.parent
    while True:
        candidate = folder / name
        if candidate.is_file():
            return candidate.relative_to(src).as_posix()
        if folder == src:
            return None
        folder = folder.parent


def read_units(src):
    """(unit of every file, includes of every file as (line number, included file))."""
    files = sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    owner = {}  # file -> the header it names, or its own unit
    includes = {}
    problems = []
    for path in files:
        rel = path.relative_to(src).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        includes[rel] = [(text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)]
        marker = BELONGS.search(leading_comment(text))
        if marker:
            header = named_header(src, path, marker.group(1))
            if header is None:
                problems.append(f"{rel}: belongs to {marker.group(1)}, which is not there")
                header = rel
            owner[rel] = header
        elif path.suffix == ".cpp" and path.with_suffix(".h").is_file():
            owner[rel] = path.with_suffix(".h").relative_to(src).as_posix()
        else:
            owner[rel] = rel

    def unit_of(rel):
        seen = set()
        while owner[rel] != rel and rel not in seen:  # a header that belongs to another header's unit
            seen.add(rel)
            rel = owner[rel]
        return rel

    return {rel: unit_of(rel) for rel in owner}, includes, problems


def unit_name(unit):
    return unit[:-2] if unit.endswith(".h") else unit


def include_graph(units, includes):
    """unit -> {included unit: [(file, line, included file), ...]}"""
    edges = {unit: {} for unit in set(units.values())}
    for rel, lines in includes.items():
        here = units[rel]
        for line, included in lines:
            there = units.get(included)
            if there is None or there == here:
                continue
            edges[here].setdefault(there, []).append((rel, line, included))
    return edges


def strongly_connected(edges):
    """Tarjan's components of more than one unit, without recursion."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def shortest_cycle(edges, component):
    """A shortest cycle among the component's units, as [first, ..., first]."""
    members = set(component)
    found = (cycle_through(edges, members, start) for start in component)
    return min((cycle for cycle in found if cycle is not None), key=len)


def cycle_through(edges, members, start):
    """A shortest cycle from `start` back to it, breadth first, or None."""
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(edges[node]):
                if child == start:
                    path = [node]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return list(reversed(path)) + [start]
                if child in members and child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    return None


def cycles(edges, limit=10):
    """Shortest cycles that share no include: after each one found, its edges are set aside and
    the search starts again, so that one tangle is not reported many times over."""
    edges = {unit: dict(targets) for unit, targets in edges.items()}
    found = []
    while len(found) < limit:
        components = strongly_connected(edges)
        if not components:
            break
        cycle = min((shortest_cycle(edges, component) for component in components), key=len)
        found.append(cycle)
        for here, there in zip(cycle, cycle[1:]):
            del edges[here][there]
    return found


def main(argv):
    src = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    src = src.resolve()
    units, includes, problems = read_units(src)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 2
    edges = include_graph(units, includes)
    found = cycles(edges)
    if not found:
        print(f"include cycles between units: none ({len(edges)} units, {len(units)} files)")
        return 0
    for cycle in found:
        print(f"include cycle between units: {' -> '.join(unit_name(u) for u in cycle)}")
        for here, there in zip(cycle, cycle[1:]):
            print(f"  {unit_name(here)} -> {unit_name(there)}:")
            for rel, line, included in edges[here][there]:
                print(f"    {rel}:{line} includes {included}")
    print(f"{len(found)} include cycle(s) between units; break each by moving what the lower unit needs down "
          "to it, or by giving it a seam that the higher unit fills.")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
