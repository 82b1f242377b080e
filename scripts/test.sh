#!/usr/bin/env bash
# Installs everything the tests need and runs them all, one timed stage after another: the C++
# unit tests (everything compiled with warnings as errors), the check that the includes between
# units form no cycle and the check that every C++ file is formatted as .clang-format says, the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# every fuzz target from its seeds for a short while, then the Python tests on the machine's
# CPython and again on a free-threaded CPython 3.13. Fails on the first failure; the time of
# every stage run so far is printed at the end.
#
#   VT_FUZZ_SECONDS  seconds per fuzz target (default 30; 0 skips fuzzing)
#   VT_JOBS          parallel jobs for builds, tests and fuzzing (default: the number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${VT_JOBS:-$(nproc)}
fuzz_seconds=${VT_FUZZ_SECONDS:-30}
# Paths below the work tree count as relative for ccache, so another clone reuses its entries.
export CCACHE_BASEDIR="$root"
# pip's build of the module runs `cmake --build` too.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"

stage_times=()
print_stage_times() {
  ((${#stage_times[@]})) || return 0
  echo "== stage times"
  printf '%s\n' "${stage_times[@]}"
}
trap print_stage_times EXIT

stage() {  # <title> <command...>: runs the command and notes how long it took
  local title=$1 start=$SECONDS
  shift
  echo "== $title"
  "$@"
  local took=$((SECONDS - start))
  stage_times+=("$(printf '%6d s  %s' "$took" "$title")")
  echo "== $title: ${took} s"
}

cpp_tests() {
  cmake -S . -B build/cpp -G Ninja -DVT_BUILD_TESTS=ON -DVT_BUILD_BENCH=ON -DVT_WERROR=ON \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/cpp -j"$jobs"
  # The build checks which folders may include which; these, that the units include no cycle and
  # that the C++ files are formatted.
  python3 scripts/check_include_cycles.py
  scripts/check_format.sh
  ctest --test-dir build/cpp --output-on-failure -j"$jobs"
  # The JSON Schema Test Suite counts, one line per directory, to follow from run to run.
  build/cpp/jsonschema_conformance_test --gtest_brief=1 | grep '^json-schema-test-suite' || true
}

# Debian's g++ with both sanitizers; the first report of either fails its test. -O1 and line
# tables only: the build is the stage's main cost, and reports still name file and line. The
# instrumentation makes GCC 12 see uninitialised reads inside libstdc++ (std::regex's states)
# that are not there; the Release build above keeps that warning.
sanitized_cpp_tests() {
  local flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  flags+=" -Wno-maybe-uninitialized"
  cmake -S . -B build/cpp-sanitized -G Ninja -DVT_BUILD_TESTS=ON -DVT_WERROR=ON \
    -DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
  cmake --build build/cpp-sanitized -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/cpp-sanitized --output-on-failure -j"$jobs"
}

fuzz_build() {
  cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVT_WERROR=ON >/dev/null
  cmake --build build/fuzz -j"$jobs"
}

# Every target for the same fixed time, as many at once as there are cores; a crash, a broken
# property, a time-out or a memory blow-up of any of them fails the stage and shows its log.
fuzz_run() {
  local failed=0 target
  for target in $(cd fuzz && ls -- *_fuzz.cpp | sed 's/\.cpp$//'); do
    [[ -d fuzz/seeds/$target ]] || { echo "fuzz target $target has no seeds in fuzz/seeds"; return 1; }
  done
  ls fuzz/seeds | xargs -P "$jobs" -I{} sh -c \
    'fuzz/run.sh build/fuzz {} '"$fuzz_seconds"' >build/fuzz/{}.log 2>&1 && echo "{}: $(grep -o "stat::number_of_executed_units: *[0-9]*" build/fuzz/{}.log | grep -o "[0-9]*$") runs" || { echo "fuzz target {} failed:"; tail -n 60 build/fuzz/{}.log; exit 1; }' ||
    failed=1
  return "$failed"
}

run_python_tests() {  # <interpreter> <venv dir>
  "$1" -m venv "$2"
  "$2/bin/python" -m pip install -q --upgrade pip
  "$2/bin/python" -m pip install -q -C cmake.define.VT_WERROR=ON "$root[test]"
  (cd "$root" && "$2/bin/python" -m pytest -q tests/python)
}

free_threaded_python() { ft_python=$(scripts/freethreaded-python.sh); }

stage "dependencies" scripts/install-deps.sh
stage "C++ unit tests" cpp_tests
stage "C++ unit tests, AddressSanitizer + UndefinedBehaviorSanitizer" sanitized_cpp_tests
if ((fuzz_seconds > 0)); then
  stage "fuzz targets: build" fuzz_build
  stage "fuzz targets: ${fuzz_seconds} s each from their seeds" fuzz_run
fi
stage "Python tests ($(python3 --version))" run_python_tests python3 .venv
stage "free-threaded CPython 3.13 (built once, then cached)" free_threaded_python
stage "Python tests (free-threaded)" run_python_tests "$ft_python" .venv-ft
