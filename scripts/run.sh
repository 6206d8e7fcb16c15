#!/usr/bin/env bash
# Builds Halvic against the local development service on a fresh Debian 12 machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
echo "Halvic: everything is built, but the client has no window yet and cannot be started."
