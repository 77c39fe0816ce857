#!/bin/sh
# Runs every benchmark program of the build.
set -eu
cd "$(dirname "$0")/.."
for b in build/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
