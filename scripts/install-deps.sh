#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping what is already there.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config liblua5.4-dev flatbuffers-compiler libflatbuffers-dev
      libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libcpp-httplib-dev
      libgtest-dev libgmock-dev libbenchmark-dev libicu-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
