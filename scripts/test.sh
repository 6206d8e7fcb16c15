#!/usr/bin/env bash
# Runs every test of Halvic on a fresh Debian 12 machine: installs what is missing,
# builds the sanitizer configuration, runs CTest (unit, integration against the local
# test service, GUI under Xvfb), then runs each fuzz target for a short while.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

"$root/scripts/setup.sh"

jobs="$(nproc)"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

"$root/scripts/fuzz.sh" "${HALVIC_FUZZ_SECONDS:-30}"
