#!/usr/bin/env python3
"""The layer rule, checked from the #include lines of ToviDaemonCore/ and ToviApp/.

Each source tree's top folders form layers, lowest first (LAYERS below). A file may include files of
its own layer and of the layers below, never of a layer above; ToviDaemonCore includes nothing of
ToviApp and no Qt header. Within a layer, folders may include each other only one way: a cycle of
folders that include each other fails too (in ToviApp a folder is a feature folder such as
core/notes, in ToviDaemonCore a top folder such as store). A new top folder must be given its
layer here.

Includes are resolved as the compiler does: next to the including file, then from the roots of the
trees; an include that names no file of the trees (a system, Qt or generated header) is no edge.

Usage: check-layers.py [REPOSITORY]   (default: the repository holding this script)
Prints one line per broken rule and exits 1, or a summary line and exits 0.
"""
import os
import re
import sys

# tree: (how many path parts name a folder, layers lowest first; "" is the tree's own top folder).
LAYERS = {
    "ToviDaemonCore": (1, [["platform"], ["config", "pairing", "power", "store", "tunnel"], ["index", "sessions"], ["run"], ["http"],
                           ["cli"]]),
    "ToviApp": (2, [["core"], ["linux"], ["widgets"], ["app", "testchannel", ""]]),
}
# A tree may include the trees before it in this list, never one after it.
TREE_ORDER = ["ToviDaemonCore", "ToviApp"]
QT_FREE = {"ToviDaemonCore"}
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".hh", ".inl", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9_]*|Qt[A-Za-z0-9]*/.*)$")


def sources(repo, tree):
    for folder, dirs, files in os.walk(os.path.join(repo, tree)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), repo)


def resolve(repo, path, target, quoted):
    """The repository path an include names, or None when it names no file of the trees."""
    candidates = [os.path.join(os.path.dirname(path), target)] if quoted else []
    tree = path.split(os.sep)[0]
    candidates += [os.path.join(tree, target)] + [os.path.join(t, target) for t in TREE_ORDER if t != tree]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if candidate.split(os.sep)[0] in LAYERS and os.path.isfile(os.path.join(repo, candidate)):
            return candidate
    return None


def place(path):
    """(tree, layer name, folder) of a repository path; folder is its first `depth` parts."""
    parts = path.split(os.sep)
    tree, inner = parts[0], parts[1:-1]
    depth = LAYERS[tree][0]
    layer = inner[0] if inner else ""
    return tree, layer, os.path.join(tree, *inner[:depth])


def rank(tree, layer):
    for index, names in enumerate(LAYERS[tree][1]):
        if layer in names:
            return index
    return None


def layer_names(tree):
    return " <- ".join("/".join(name or "(top)" for name in names) for names in LAYERS[tree][1])


def cycles(edges):
    """The strongly connected components of more than one folder (Tarjan's algorithm)."""
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
        graph.setdefault(target, set())
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(graph[node]):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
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

    sys.setrecursionlimit(max(1000, 4 * len(graph) + 100))
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def check(repo):
    problems, edges, count = [], {}, 0
    for tree in TREE_ORDER:
        if not os.path.isdir(os.path.join(repo, tree)):
            continue
        for path in sources(repo, tree):
            count += 1
            _, layer, folder = place(path)
            own_rank = rank(tree, layer)
            if own_rank is None:
                problems.append(f"{path}: {tree}/{layer} has no layer (add it to LAYERS in scripts/check-layers.py: "
                                f"{layer_names(tree)})")
                continue
            with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as source:
                lines = source.read().splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, target = match.group(1) == '"', match.group(2).strip()
                where = f"{path}:{number}: includes {target}"
                if tree in QT_FREE and QT_HEADER.match(target):
                    problems.append(f"{where}: {tree} uses no Qt")
                    continue
                included = resolve(repo, path, target, quoted)
                if included is None:
                    continue
                other_tree, other_layer, other_folder = place(included)
                if other_tree != tree:
                    if TREE_ORDER.index(other_tree) > TREE_ORDER.index(tree):
                        problems.append(f"{where}: {tree} may not include {other_tree}")
                    continue
                other_rank = rank(tree, other_layer)
                if other_rank is not None and other_rank > own_rank:
                    problems.append(f"{where}: {tree}/{layer or '(top)'} may not include {tree}/{other_layer} "
                                    f"(layers, lowest first: {layer_names(tree)})")
                    continue
                if other_folder != folder:
                    edges.setdefault((folder, other_folder), f"{path}:{number}")
    for component in cycles(edges):
        members = set(component)
        through = [f"{source} -> {target} ({at})" for (source, target), at in sorted(edges.items())
                   if source in members and target in members]
        problems.append(f"folders include each other in a cycle: {', '.join(component)}: " + "; ".join(through))
    return problems, count, len(edges)


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems, files, edges = check(os.path.abspath(repo))
    for problem in problems:
        print(f"layer check: {problem}")
    if problems:
        print(f"layer check: {len(problems)} broken rule(s)")
        return 1
    print(f"layer check: {files} files, {edges} include edges between folders, every rule holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
