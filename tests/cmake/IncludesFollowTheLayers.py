#!/usr/bin/env python3
"""Checks that every #include goes down the layers.

The build lists its folders lowest first (VSK_FOLDERS in the top CMakeLists.txt); a source file
belongs to the nearest listed folder above it. A file may include headers of its own folder and of
folders listed before it. The includes that still go up are listed, folder pair by folder pair, in
the known-pairs file: the check fails on an upward include of a pair not listed there (a new
circle in the making) and on a listed pair that no longer occurs (so that the list only shrinks).

    IncludesFollowTheLayers.py <source folder> <folders, separated by ';'> <known-pairs file>
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')


def read_known(path):
    known = set()
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split('->')]
            if len(parts) != 2 or not all(parts):
                sys.exit(f'{path}:{number}: expected "<folder> -> <folder>", found "{line}"')
            known.add(tuple(parts))
    return known


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    root, folder_list, known_path = sys.argv[1], sys.argv[2], sys.argv[3]
    folders = [f for f in folder_list.split(';') if f]
    rank = {folder: i for i, folder in enumerate(folders)}
    known = read_known(known_path)
    for pair in known:
        for folder in pair:
            if folder not in rank:
                sys.exit(f'{known_path}: "{folder}" is no folder of the build')

    def owner(path):
        while path and path not in rank:
            path = os.path.dirname(path)
        return path or None

    def resolve(here, included):
        """The included file as the compiler finds a quoted include: beside the including file
        first (also when written with "../"), then from the source folder; None outside it."""
        for base in (here, root):
            candidate = os.path.normpath(os.path.join(base, included))
            if os.path.isfile(candidate):
                relative = os.path.relpath(candidate, root)
                return None if relative.startswith('..') else relative
        return None

    upward = {}  # (from, to) -> first "file:line"
    files = 0
    for folder in folders:
        for here, _, names in os.walk(os.path.join(root, folder)):
            relative = os.path.relpath(here, root)
            if owner(relative) != folder:
                continue  # a listed folder below this one scans it
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                files += 1
                with open(os.path.join(here, name), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        included = resolve(here, match.group(1)) if match else None
                        if included is None:
                            continue
                        target = owner(os.path.dirname(included))
                        if target and rank[target] > rank[folder]:
                            upward.setdefault((folder, target), f'{relative}/{name}:{number}')

    problems = []
    for pair, where in sorted(upward.items()):
        if pair not in known:
            problems.append(f'{where}: {pair[0]} includes {pair[1]}, which lies above it')
    for pair in sorted(known - upward.keys()):
        problems.append(f'{pair[0]} -> {pair[1]} no longer goes up: take it off {known_path}')
    if problems:
        print('\n'.join(problems))
        return 1
    print(f'{files} files: every include goes down the layers, but for {len(known)} known pairs')
    return 0


if __name__ == '__main__':
    sys.exit(main())
