#!/usr/bin/env python3
"""Tries the layer check of includes on small trees of its own: each upward include is caught
however it is written (from the source folder, or relative to the including file with "../"), and
includes that go down or stay in their folder pass.

    IncludesFollowTheLayersTest.py <IncludesFollowTheLayers.py>
"""

import os
import subprocess
import sys
import tempfile

FOLDERS = 'lower;upper'

# (what the case shows, the file of lower/ that includes, its include, whether the check fails)
CASES = [
    ('an upward include from the source folder', 'lower/L.cpp', 'upper/U.h', True),
    ('an upward include written with ../', 'lower/L.cpp', '../upper/U.h', True),
    ('an upward include from a subfolder with ../../', 'lower/sub/S.cpp', '../../upper/U.h', True),
    ('an include of its own folder by name', 'lower/L.cpp', 'L.h', False),
    ('an include of its own folder from the source folder', 'lower/sub/S.cpp', 'lower/L.h', False),
]


def run(checker, tree, known=''):
    known_path = os.path.join(tree, 'known.txt')
    with open(known_path, 'w', encoding='utf-8') as f:
        f.write(known)
    return subprocess.run([sys.executable, checker, tree, FOLDERS, known_path],
                          capture_output=True, text=True, check=False)


def write(tree, path, text):
    full = os.path.join(tree, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    checker = sys.argv[1]
    failures = []
    for what, source, included, fails in CASES:
        with tempfile.TemporaryDirectory() as tree:
            write(tree, 'lower/L.h', '#pragma once\n')
            write(tree, 'upper/U.h', '#pragma once\n#include "../lower/L.h"\n')  # down: fine
            write(tree, source, f'#include "{included}"\n')
            result = run(checker, tree)
            if (result.returncode != 0) != fails:
                failures.append(f'{what}: exit {result.returncode}, expected '
                                f'{"a failure" if fails else "a pass"}\n{result.stdout}{result.stderr}')
            elif fails and 'lower includes upper' not in result.stdout:
                failures.append(f'{what}: the failure does not name the pair\n{result.stdout}')
    # A known pair lets its upward include through, however written.
    with tempfile.TemporaryDirectory() as tree:
        write(tree, 'lower/L.h', '#pragma once\n')
        write(tree, 'upper/U.h', '#pragma once\n')
        write(tree, 'lower/L.cpp', '#include "../upper/U.h"\n')
        result = run(checker, tree, 'lower -> upper\n')
        if result.returncode != 0:
            failures.append(f'a known pair written with ../ failed\n{result.stdout}')
    print('\n\n'.join(failures) if failures else f'{len(CASES) + 1} trees checked as expected')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
