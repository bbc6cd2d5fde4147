#!/usr/bin/env bash
# Fails when a C++ source differs from what the project's .clang-format makes
# of it; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "Formatting: all C++ sources follow .clang-format."
