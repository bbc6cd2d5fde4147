#!/usr/bin/env bash
# Runs the test suite as scripts/test.sh does while stress-ng keeps four
# processor workers busy beside it: every test must wait for events, never
# for a time that only a quiet machine keeps. STRESS_CPUS (default: 4) sets
# the number of workers; BUILD_DIR as for scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
stress-ng --cpu "${STRESS_CPUS:-4}" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
echo "stress-ng --cpu ${STRESS_CPUS:-4} is running (pid $stress)"
bash scripts/test.sh
