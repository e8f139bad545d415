#!/usr/bin/env bash
# Formats every C++ file git tracks with the committed .clang-format. Nothing
# is generated or third-party among them: the build writes its generated
# sources into the build folder. CI runs this and fails when it changed a file.
#   scripts/format.sh [clang-format arguments...]   (default: -i, in place)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- -i
git ls-files -z -- '*.cpp' '*.hpp' '*.h' | xargs -0 -r -P "$(nproc)" -n 16 clang-format --style=file "$@"
