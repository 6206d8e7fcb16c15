#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 and runs each for the given number of
# seconds (default 30) on its seed corpus (fuzz/corpus/NAME, and what fuzz/seeds/NAME.sh
# adds). Fails when a target finds a crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
build="$root/build/fuzz"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
mkdir -p "$build"
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; echo "fuzz: the targets did not build" >&2; exit 1; }
shopt -s nullglob
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name.sh"
  [ -f "$seeds" ] && bash "$seeds" "$corpus"
  # New inputs go to the first folder; the checked-in seeds (fuzz/corpus/NAME) are read only.
  corpora=("$corpus")
  [ -d "$root/fuzz/corpus/$name" ] && corpora+=("$root/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    "${corpora[@]}" 2>"$build/$name.log" || { tail -n 60 "$build/$name.log" >&2; echo "fuzz: $name failed" >&2; exit 1; }
done
echo "fuzz: all targets ran clean"
