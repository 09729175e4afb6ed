#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libdevil-dev libassimp-dev libmeshoptimizer-dev nlohmann-json3-dev
          libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev assimp-testmodels ninja-build
          # the viewer: GLFW windows, libepoxy, Mesa's EGL and GLX with its software renderer, stb's font
          libglfw3-dev libepoxy-dev libegl-dev libegl-mesa0 libglx-mesa0 libgl1-mesa-dri libstb-dev
          # the window's tests run under Xvfb and look at the window through Xlib; the benchmarks run
          # gltfpack beside the exporter
          xvfb xauth libx11-dev gltfpack)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
