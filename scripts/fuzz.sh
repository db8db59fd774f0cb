#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*Fuzz.cpp) with clang, libFuzzer, ASan and UBSan in build/fuzz
# and runs each for a short while on its seed corpus (tests/fixtures/fuzz/<Target>/). Fails when
# a target crashes, leaks or trips a sanitizer. FW_FUZZ_SECONDS sets the time per target.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${FW_FUZZ_SECONDS:-20}"
dir="$FW_ROOT/build/fuzz"
jobs="$FW_JOBS"
[ "$jobs" -gt 8 ] && jobs=8

fw_say "configure $dir"
fw_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DFW_SANITIZE=ON -DFW_BUILD_FUZZ=ON -DFW_BUILD_BENCH=OFF
fw_say "build fuzz targets"
cmake --build "$dir" --target fuzz_targets -- -j"$jobs"

# Targets run side by side, as many at a time as the build uses jobs; each writes its own log.
run_target() {
  local name="$1" program="$dir/fuzz/$1" corpus="$dir/corpus/$1"
  mkdir -p "$corpus"
  local seeds="$FW_ROOT/tests/fixtures/fuzz/$name"
  if [ -d "$seeds" ]; then
    cp -f "$seeds"/* "$corpus"/ 2>/dev/null || true
  fi
  if (cd "$dir" && "$program" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="$dir/crash-$name-" "$corpus" >"$dir/$name.log" 2>&1); then
    echo ok >"$dir/$name.result"
  else
    echo failed >"$dir/$name.result"
  fi
}

names=()
for source in "$FW_ROOT"/fuzz/*Fuzz.cpp; do
  [ -e "$source" ] || continue
  names+=("$(basename "$source" .cpp)")
done
fw_say "fuzz ${#names[@]} target(s) for ${seconds}s each, $jobs at a time"
running=0
for name in "${names[@]}"; do
  rm -f "$dir/$name.result"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
ran=0
for name in "${names[@]}"; do
  ran=$((ran + 1))
  if [ "$(cat "$dir/$name.result" 2>/dev/null)" != ok ]; then
    fw_say "fuzz $name failed:"
    tail -n 40 "$dir/$name.log" >&2
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  fw_say "fuzz targets failed: ${failed[*]} (inputs in $dir/crash-*)"
  exit 1
fi
fw_say "fuzz: $ran target(s) ran clean"
