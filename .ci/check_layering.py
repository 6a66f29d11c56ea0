#!/usr/bin/env python3
"""Fails on any #include "module/..." in src/ that the README's Layout table does not allow.

The table's rows name a module (`src/engine`), what it holds, and the modules it uses. A file
belongs to the module of the longest row path that contains it; an include names the module of
the longest row path that its path starts with. A module may include itself and the modules in
its row's last column, nothing else.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW = re.compile(r"^\|\s*`src/([a-z_/]+)`\s*\|.*\|\s*([^|]*)\|\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layout_table(readme):
    """The allowed uses of each module, from the README's Layout section."""
    allowed = {}
    in_layout = False
    for line in readme.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        match = ROW.match(line) if in_layout else None
        if match:
            uses = {name.strip().strip("`") for name in match.group(2).split(",")}
            allowed[match.group(1)] = {name for name in uses if name}
    return allowed


def module_of(path, modules):
    """The longest module that `path` (relative to src/) lies in, or None."""
    best = None
    for module in modules:
        if (path == module or path.startswith(module + "/")) and (
            best is None or len(module) > len(best)
        ):
            best = module
    return best


def main():
    allowed = layout_table((ROOT / "README.md").read_text())
    if not allowed:
        print("check_layering: no Layout table in README.md", file=sys.stderr)
        return 1
    problems = []
    for source in sorted((ROOT / "src").rglob("*")):
        if source.suffix not in (".h", ".cc"):
            continue
        relative = source.relative_to(ROOT / "src").as_posix()
        module = module_of(relative, allowed)
        if module is None:
            problems.append(f"src/{relative}: in no module of the Layout table")
            continue
        for number, line in enumerate(source.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            used = module_of(match.group(1), allowed)
            if used is None or used == module or used in allowed[module]:
                continue
            problems.append(
                f"src/{relative}:{number}: {module} may not include {match.group(1)}"
                f" (it uses {', '.join(sorted(allowed[module])) or 'nothing'})"
            )
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
