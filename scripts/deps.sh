#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache pkg-config
      libsdl2-dev libopenal-dev libsndfile1-dev libjpeg62-turbo-dev libgl-dev libegl-dev
      libgl1-mesa-dri libegl-mesa0
      googletest libgtest-dev libbenchmark-dev
      libfreetype-dev fonts-dejavu-core
      clang libclang-rt-14-dev mold xvfb)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
