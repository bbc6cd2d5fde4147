#!/usr/bin/env bash
# The slow checks of the installed program, run after the test suite: the
# installed tree (both programs start from it, find their profiles, help,
# menu entries, manual pages and completion), and an ordinary user running it
# from a folder they cannot write. Each installs the whole tree into a
# folder of its own. BUILD_DIR (default: build) is a finished build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${BUILD_DIR:-build}")
failed=0
for check in install_check unprivileged_check; do
  if sh "tests/$check.sh" "$build"; then
    echo "PASS $check"
  else
    echo "FAIL $check"
    failed=1
  fi
done
exit $failed
