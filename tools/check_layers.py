#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

The layers, bottom first: values, python, utils, config, core/nodes, core/engine, core/model,
core/setup, core/graphics, storage, ui, app. A file may include its own layer and the layers
below it. Run by the build before anything is compiled, so that an include that runs back up
fails the build instead of waiting for a review.
"""
import pathlib
import re
import sys

LAYERS = ["values", "python", "utils", "config", "core/nodes", "core/engine", "core/model",
          "core/setup", "core/graphics", "storage", "ui", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The index of the layer a path under src/ (or an include path) belongs to, or None."""
    for index in range(len(LAYERS) - 1, -1, -1):
        prefix = LAYERS[index] + "/"
        if path.startswith(prefix):
            return index
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        own = layer_of(file.relative_to(src).as_posix())
        if own is None:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is not None and target > own:
                faults.append(f"{file}:{number}: {LAYERS[own]} includes {match.group(1)} "
                              f"({LAYERS[target]} is a layer above)")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
