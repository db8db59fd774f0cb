#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a short while.
set -euo pipefail
source "$(dirname "$0")/common.sh"

fw_install_all_packages

run_suite() {
  local dir="$1"
  shift
  fw_say "configure $dir"
  fw_configure "$dir" "$@"
  fw_say "build $dir"
  cmake --build "$dir" -- -j"$FW_JOBS"
  fw_say "test $dir"
  ctest --test-dir "$dir" -j"$FW_JOBS" --output-on-failure --timeout 600 --no-tests=error "${FW_CTEST_ARGS[@]}"
}

FW_CTEST_ARGS=()
run_suite "$FW_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The comparison with a real firmware under QEMU runs once, in the release build.
FW_CTEST_ARGS=(-LE qemu)
run_suite "$FW_ROOT/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DFW_SANITIZE=ON -DFW_BUILD_BENCH=OFF

if [ -x "$FW_ROOT/scripts/fuzz.sh" ]; then
  "$FW_ROOT/scripts/fuzz.sh"
fi
fw_say "all tests passed"
