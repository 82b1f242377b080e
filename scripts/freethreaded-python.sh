#!/usr/bin/env bash
# Builds (once) a free-threaded CPython 3.13 from Debian's trixie source package and prints the
# path of its interpreter. Usage: freethreaded-python.sh [PREFIX]  (default: ~/.cache/py313t)
# A working interpreter already at PREFIX is reused. The machine's own apt lists stay untouched:
# the source package is fetched through a private source list.
set -euo pipefail
prefix=${1:-$HOME/.cache/py313t}
py="$prefix/bin/python3.13t"
if [ -x "$py" ] && "$py" -c 'import sys; sys.exit(sys._is_gil_enabled())' 2>/dev/null; then echo "$py"; exit 0; fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
$sudo apt-get install -y -qq build-essential pkg-config libssl-dev zlib1g-dev libffi-dev libbz2-dev liblzma-dev \
  libsqlite3-dev libreadline-dev libexpat1-dev debian-archive-keyring >&2

uri=$(grep -hoE '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}' || true)
[ -n "$uri" ] || uri=$(grep -hoE '^deb +(\[[^]]*\] +)?[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
  2>/dev/null | head -n1 | awk '{print $NF}')
mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" >"$work/sources.list"
apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
(cd "$work" && apt-get "${apt_opts[@]}" update -qq && apt-get "${apt_opts[@]}" source --download-only python3.13/trixie) >&2
tar -xf "$work"/python3.13_3.13.5.orig.tar.xz -C "$work"
cd "$work"/Python-3.13.5
./configure -q --disable-gil --prefix="$prefix" --with-ensurepip=install >&2
make -s -j"$(nproc)" >&2
make -s install >&2
"$py" -c 'import sys; assert not sys._is_gil_enabled()' && echo "$py"
