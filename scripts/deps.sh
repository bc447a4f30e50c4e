#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache pkg-config
      libsdl2-dev libopenal-dev libsndfile1-dev libjpeg62-turbo-dev libgl-dev libegl-dev
      libgl1-mesa-dri libegl-mesa0
      googletest libgtest-dev libbenchmark-dev libenet-dev libbullet-dev
      libfreetype-dev fonts-dejavu-core
      clang clang-format libclang-rt-14-dev mold xvfb)
# One query for all of them: a package dpkg does not know is left out of its
# answer (and complained about on stderr), so it counts as missing too.
declare -A installed=()
while read -r name status; do
  [ "$status" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${pkgs[@]}" 2>/dev/null || true)
missing=()
for p in "${pkgs[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
