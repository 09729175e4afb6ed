#!/usr/bin/env bash
# Remakes the Blender-made fixtures of tests/data/blender: each scene script builds its scene in
# Blender, writes it with Blender's own FBX and glTF exporters and dumps Blender's own evaluation of
# it. Needs Debian's blender and python3-numpy (its glTF exporter imports numpy); the test suite
# needs neither.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-tests/data/blender}"
for scene in scripts/blender/*.py; do
  [ "$(basename "$scene")" = fixture.py ] && continue
  blender -b --factory-startup --python-exit-code 1 --python "$scene" -- "$out" >/dev/null
done
ls -l "$out"
