#!/usr/bin/env bash
# Boots the emulated board with the setup driver. Arguments go to the simulator (see --help).
set -euo pipefail
source "$(dirname "$0")/common.sh"

fw_install_all_packages
fw_configure "$FW_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$FW_ROOT/build/release" --target simulator -- -j"$FW_JOBS" >&2
exec "$FW_ROOT/build/release/host/simulator/simulator" "$@"
