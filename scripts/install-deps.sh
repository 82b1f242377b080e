#!/usr/bin/env bash
# Debian packages the build and the tests need (chromium for the test of the HTML page in a
# browser). Installs only what is missing.
set -euo pipefail
# clang-14 and its runtime (libFuzzer, sanitizers) build the fuzz targets; clang-format-14 checks
# the C++ style.
packages=(build-essential cmake ninja-build pkg-config ccache libyaml-dev libpcre2-dev libgtest-dev libgmock-dev
  libcurl4-openssl-dev libssl-dev ca-certificates openssl python3-venv chromium clang-14 libclang-rt-14-dev
  clang-format-14)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
