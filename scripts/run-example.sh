#!/usr/bin/env bash
# The main job: set up, build, and export the bundled example scene into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKVDEXP_TESTS=OFF -DKVDEXP_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p out
cd out
../build/kvdexp export ../examples/hero.kvscene hero.kvd --objects --bones --skin --animations --sample-vertex
../build/kvdexp info hero.kvd
../build/kvdexp view hero.kvd --png hero.png --frames 0:24:8 --show-bones --size 240x320  # docs/hero.png
