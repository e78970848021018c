#!/usr/bin/env python3
"""Check the include graph of src/: every include stays within the layers
that its folder may use, and no file reaches itself through its includes.

    tools/check_layers.py [SRC_DIR]

Prints each violation and exits 1 when there is one, else prints a summary.
"""
import pathlib
import re
import sys

# Which folders each folder may include, itself included.
ALLOWED = {
    "app": {"app", "commands", "panel", "storage", "tls", "http", "util"},
    "commands": {"commands", "panel", "storage", "tls", "http", "util"},
    "panel": {"panel", "http", "util"},
    "storage": {"storage", "http", "util"},
    "tls": {"tls", "http", "util"},
    "http": {"http", "util"},
    "util": {"util"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    graph = {}
    problems = []
    for path in files:
        name = path.relative_to(src).as_posix()
        folder = name.split("/")[0]
        if folder not in ALLOWED:
            problems.append(f"{name}: folder {folder!r} is not a known layer")
            continue
        graph[name] = []
        for target in INCLUDE.findall(path.read_text()):
            layer = target.split("/")[0]
            if layer not in ALLOWED[folder]:
                problems.append(f"{name}: includes {target}, but {folder} may not use {layer}")
            if not (src / target).exists():
                problems.append(f"{name}: includes {target}, which does not exist")
            graph[name].append(target)

    # Cycles among headers, by depth-first search.
    state = {}

    def visit(node, stack):
        state[node] = "open"
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                problems.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack + [nxt])
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [node])

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(graph)} files, {sum(len(v) for v in graph.values())} includes: layers and cycles in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
