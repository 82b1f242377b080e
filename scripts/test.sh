#!/usr/bin/env bash
# Installs everything the tests need and runs them all: the C++ unit tests, then the Python
# tests on the machine's CPython and again on a free-threaded CPython 3.13. Fails on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

echo "== C++ unit tests"
cmake -S . -B build/cpp -G Ninja -DVT_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/cpp -j"$(nproc)"
ctest --test-dir build/cpp --output-on-failure -j"$(nproc)"
# The JSON Schema Test Suite counts, one line per directory, to follow from run to run.
build/cpp/jsonschema_conformance_test --gtest_brief=1 | grep '^json-schema-test-suite' || true

run_python_tests() {  # <interpreter> <venv dir>
  "$1" -m venv "$2"
  "$2/bin/python" -m pip install -q --upgrade pip
  "$2/bin/python" -m pip install -q "$root[test]"
  (cd "$root" && "$2/bin/python" -m pytest -q tests/python)
}

echo "== Python tests ($(python3 --version))"
run_python_tests python3 .venv

echo "== Python tests (free-threaded)"
ft_python=$(scripts/freethreaded-python.sh)
run_python_tests "$ft_python" .venv-ft
