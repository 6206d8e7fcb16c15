#!/usr/bin/env bash
# Builds Halvic against the local development service on a fresh Debian 12 machine and
# starts it: the local service on 127.0.0.1:8443 (when present) in the background, then
# the client. The service stops when the client exits.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
cmake --preset dev >/dev/null
# Only the client: the tests and benchmarks of the preset are not needed to run it.
cmake --build --preset dev -j "$(nproc)" --target halvic

service_pid=""
stop_service() {
  if [[ -n "$service_pid" ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_service EXIT

if [[ -f "$root/tests/service/service.py" ]]; then
  /usr/bin/python3 "$root/tests/service/service.py" --host 127.0.0.1 --port 8443 \
    --cert-dir "$root/build/dev/test-ca" >/dev/null &
  service_pid=$!
  # Wait until it accepts connections (at most 15 s).
  for _ in $(seq 150); do
    if (exec 3<>/dev/tcp/127.0.0.1/8443) 2>/dev/null; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "run.sh: the local service did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

echo "run.sh: local service on https://127.0.0.1:8443; demo account: demo / demo-passwort"

# The development client keeps its data apart from an installed one.
export LOCALAPPDATA="${LOCALAPPDATA:-$root/build/dev/local-data}"
mkdir -p "$LOCALAPPDATA"
"$root/build/dev/halvic" --portable "$@"
