#!/usr/bin/env python3
"""Folder-level include graph of zampora/, and a check that no include goes up a layer.

    scripts/include-graph.py [--root DIR] [--format text|dot] [--check]

Reads every #include line of the sources and headers under zampora/, maps each to the
folder that holds the included header and prints the graph between folders: as text
(a drawing of the layers, lowest first, with the folders each one includes) or as
Graphviz dot. With --check it exits 1, naming the file and line, when a folder includes
a header of a layer above its own, or a folder no layer lists.

The public headers (include/zampora/) belong to the folder that implements them; the
table below says which.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

# Lowest first; folders on one line are one layer.
LAYERS = [
    ["style"],
    ["picture"],
    ["config"],
    ["render"],
    ["platform"],
    ["views"],
    ["kit"],
    ["panels"],
    ["screen"],
    # The programs, their tests and benchmarks.
    ["cli", "composer", "bench", "tests", "fuzz", "resources"],
]

# include/zampora/<header> -> the folder it belongs to.
PUBLIC_OWNERS = {
    "color.h": "style",
    "style.h": "style",
    "image.h": "picture",
    "orientation.h": "config",
    "url.h": "config",
    "image_cache.h": "config",
    "budget_image_cache.h": "config",
    "resource_bundle.h": "config",
    "sharing_delegate.h": "config",
    "text_view_delegate.h": "config",
    "composition_style.h": "config",
    "config.h": "config",
    "nav_bar.h": "config",
    "fonts.h": "render",
    "headless_compositor.h": "render",
    "config_json.h": "render",
    "zampora.h": "render",
    "composer.h": "screen",
    "text_editor.h": "screen",
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(folder):
    for rank, layer in enumerate(LAYERS):
        if folder in layer:
            return rank
    return None


def folder_of(path, root):
    """The top folder under zampora/ of a file; public headers by their owner."""
    rel = path.relative_to(root)
    if rel.parts[0] == "include":
        return PUBLIC_OWNERS.get(rel.name, "include")
    return rel.parts[0]


def resolve(including, kind, name, root, by_name):
    """The file an include names, or None for one outside zampora/."""
    if kind == "<":
        if name.startswith("zampora/"):
            candidate = root / "include" / name
            return candidate if candidate.exists() else None
        return None
    for base in (including.parent, root):
        candidate = (base / name).resolve()
        if candidate.exists() and root.resolve() in candidate.parents:
            return root / candidate.relative_to(root.resolve())
    # A bare name another folder's include path gives (picture/, render/ and the like).
    matches = by_name.get(Path(name).name, [])
    if "/" not in name and len(matches) == 1:
        return matches[0]
    return None


def read_graph(root):
    files = [p for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()]
    by_name = defaultdict(list)
    for f in files:
        if f.suffix in {".h", ".hpp"}:
            by_name[f.name].append(f)
    edges = defaultdict(set)
    uses = []  # (from folder, to folder, file, line number, text)
    for f in sorted(files):
        source = folder_of(f, root)
        for number, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = resolve(f, m.group(1), m.group(2), root, by_name)
            if target is None:
                continue
            to = folder_of(target, root)
            if to != source:
                edges[source].add(to)
            uses.append((source, to, f, number, line.strip()))
    return edges, uses


def problems(uses, root):
    found = []
    for source, to, f, number, text in uses:
        where = f"{f.relative_to(root.parent)}:{number}: {text}"
        rank_from, rank_to = layer_of(source), layer_of(to)
        if rank_from is None:
            found.append(f"{where}: folder {source}/ is in no layer")
        elif rank_to is None:
            found.append(f"{where}: {to} is in no layer")
        elif rank_to > rank_from:
            found.append(f"{where}: {source}/ includes {to}/, a layer above it")
    return found


def text_drawing(edges):
    lines = []
    for rank in reversed(range(len(LAYERS))):
        for folder in LAYERS[rank]:
            below = sorted(edges.get(folder, ()), key=lambda f: (layer_of(f) or 0, f),
                           reverse=True)
            lines.append(f"{folder:>9} -> {', '.join(below) if below else '(nothing)'}")
        if rank:
            lines.append(f"{'':>9}    |")
    return "\n".join(lines)


def dot_drawing(edges):
    out = ["digraph zampora {", "  rankdir=BT;", "  node [shape=box];"]
    for rank, layer in enumerate(LAYERS):
        out.append("  { rank=same; " + " ".join(f'"{f}";' for f in layer) + " }")
    for source in sorted(edges):
        for to in sorted(edges[source]):
            out.append(f'  "{source}" -> "{to}";')
    out.append("}")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path,
                        default=Path(__file__).resolve().parent.parent / "zampora")
    parser.add_argument("--format", choices=["text", "dot"], default="text")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    root = args.root
    if not (root / "include" / "zampora").is_dir():
        print(f"include-graph: {root} is not the zampora/ folder (no include/zampora/)",
              file=sys.stderr)
        return 2
    edges, uses = read_graph(root)
    print(dot_drawing(edges) if args.format == "dot" else text_drawing(edges))
    if args.check:
        found = problems(uses, root)
        for p in found:
            print(p, file=sys.stderr)
        if found:
            print(f"include-graph: {len(found)} includes go up a layer or out of the layers",
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
