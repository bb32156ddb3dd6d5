#!/usr/bin/env python3
"""Holds every include of every layer to the table of who may include whom.

Usage: check_layers.py <source folder> <layer>=<layer>,<layer>... ...

Each argument after the source folder names a layer's folder and the folders of the
layers it may include (the build passes the table it links by). An include is refused
when it reaches a layer outside its own layer's list, however it is written: by the
layer's path ("engine/engine.h"), next to the including file, or through "../". An
include with ".." in it is refused anyway: layers include each other by their paths.
The table itself must have no loop. Prints what it refused; exits 1 when anything was.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def parse_table(arguments):
    table = {}
    for argument in arguments:
        layer, _, uses = argument.partition("=")
        table[layer] = [u for u in uses.split(",") if u]
    for layer, uses in table.items():
        for used in uses:
            if used not in table:
                raise SystemExit(f"check_layers: {layer} uses {used}, which is no layer")
    return table


def find_loop(table):
    """A loop of the table as a list of layers, or None."""
    state = {}

    def visit(layer, path):
        state[layer] = "open"
        for used in table[layer]:
            if state.get(used) == "open":
                return path[path.index(used):] + [used] if used in path else [layer, used]
            if used not in state:
                loop = visit(used, path + [used])
                if loop:
                    return loop
        state[layer] = "done"
        return None

    for layer in table:
        if layer not in state:
            loop = visit(layer, [layer])
            if loop:
                return loop
    return None


def layer_of(path, layers):
    """The layer whose folder holds path (relative to the source folder), or None."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def resolve(root, including, name, layers):
    """The included file relative to root, found as the compiler finds it: next to the
    including file first (quoted includes), then below a layer's include root."""
    here = os.path.dirname(including)
    beside = os.path.normpath(os.path.join(here, name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    for candidate in (name, os.path.join("include", name)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    # Not a file of the tree (a system header, or a name that does not exist).
    first = name.split("/")[0]
    if first in layers or os.path.join("include", first) in layers:
        return os.path.normpath(name)
    return None


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    root = os.path.abspath(sys.argv[1])
    table = parse_table(sys.argv[2:])
    loop = find_loop(table)
    refused = []
    if loop:
        refused.append("the table has a loop: " + " -> ".join(loop))

    files = 0
    includes = 0
    for layer in sorted(table):
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for file_name in sorted(names):
                if not file_name.endswith(SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, file_name), root)
                own = layer_of(path, table)
                if own != layer:
                    continue  # a file of a layer nested in this folder is checked there
                files += 1
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        name = match.group(2)
                        close = '"' if match.group(1) == '"' else ">"
                        where = f"{path}:{number}: #include {match.group(1)}{name}{close}"
                        if ".." in name.split("/"):
                            refused.append(f"{where}: climbs with \"..\"; include by the layer's path")
                            continue
                        target = resolve(root, path, name, table) if match.group(1) == '"' else (
                            os.path.normpath(name) if layer_of(name, table) or
                            layer_of(os.path.join("include", name), table) else None)
                        if target is None:
                            continue
                        includes += 1
                        reached = layer_of(target, table) or layer_of(
                            os.path.join("include", target), table)
                        if reached is None or reached == own:
                            continue
                        if reached not in table[own]:
                            refused.append(f"{where}: {own} may not include {reached} "
                                           f"(it may include: {', '.join(table[own]) or 'nothing'})")

    for line in refused:
        print(line)
    print(f"layers: {len(table)} layers, {files} files, {includes} includes of the tree, "
          f"{len(refused)} refused")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
