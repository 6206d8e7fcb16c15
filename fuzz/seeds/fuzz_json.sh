#!/usr/bin/env bash
# Seeds the fuzz_json corpus (folder $1) with the accepted documents of JSONTestSuite;
# does nothing when the suite is not there.
set -euo pipefail
corpus="${1:?usage: fuzz_json.sh CORPUS_DIR}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
suite="${HALVIC_SHARED_DIR:-$root/../shared}/test-data/jsontestsuite"
[ -d "$suite" ] || exit 0
mkdir -p "$corpus"
shopt -s nullglob
for file in "$suite"/y_*.json; do
  cp -f "$file" "$corpus/"
done
