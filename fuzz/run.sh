#!/usr/bin/env bash
# Runs one fuzz target for a while: run.sh BUILD_DIR TARGET SECONDS [libFuzzer args...]
# The working corpus lives in BUILD_DIR/corpus/TARGET (started from seeds/TARGET), findings go
# to BUILD_DIR/artifacts/TARGET/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" target="$2" seconds="$3"
shift 3
corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
args=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=16384
      -artifact_prefix="$artifacts/" -print_final_stats=1)
[[ -f "$here/dicts/$target.dict" ]] && args+=(-dict="$here/dicts/$target.dict")
exec "$build/$target" "${args[@]}" "$@" "$corpus" "$here/seeds/$target"
