#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every finding an error) over the
# core's sources and the core's headers they include, in parallel: the Linux
# build's from its compile_commands.json, then the Win32 platform layer's as
# mingw-w64 builds it (scripts/test-windows.sh), for the Windows target.
#   scripts/tidy.sh [build folder]   (default build/debug, built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/debug}
core='plenk-client|src/(backend|activity|capture|platform|common)'
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json (build first)" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

run() {  # compile_commands folder, file regex, extra clang-tidy arguments...
  local db=$1 files=$2 rc=0
  shift 2
  # g++'s -Wno-restrict is unknown to clang.
  run-clang-tidy -p "$db" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option "$@" \
    "$files" >"$log" 2>&1 || rc=$?
  # Without the colours run-clang-tidy always asks for, and the counts of
  # what was not looked at (headers of other folders and libraries).
  sed -E 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -vE '^(clang-tidy-[0-9]+ |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed [0-9]+ warnings|Use -header-filter)' || true
  echo "tidy: $(grep -c 'clang-tidy-[0-9]* ' "$log" || true) files in $db"
  [ "$rc" -eq 0 ] || status=$rc
}

run "$build" "^$PWD/($core)/"

# The Win32 layer: configured only (nothing there is generated), compiled by
# clang for mingw-w64 with mingw-w64's own C++ library.
windows=build/windows-tidy
cmake -S tests/windows -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cxx=/usr/lib/gcc/x86_64-w64-mingw32/$(x86_64-w64-mingw32-g++-posix -dumpversion)/include/c++
run "$windows" "^$PWD/src/platform/windows/" -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-nostdinc++ -extra-arg=-isystem"$cxx" -extra-arg=-isystem"$cxx/x86_64-w64-mingw32"

if [ "$status" -ne 0 ]; then
  echo "tidy: findings in the core (above)" >&2
  exit "$status"
fi
echo "tidy: no findings"
