#!/usr/bin/env bash
# Checks the style and builds everything and runs every test: the format
# check, the normal build, clang-tidy over the core, the ASan+UBSan build, the
# core alone with Qt absent, the backend, client and activity tests under
# ThreadSanitizer, and each fuzz target for a minute.
# Installs what is missing first (as root). Usage: scripts/test.sh [--quick]
#   --quick  the format check and the normal build only (no clang-tidy, no
#            sanitizers, no Qt-free build, no fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

step() { echo; echo "==== $*"; }

passed=0
failed=0
count() {  # log: adds a ctest run's totals to the summary
  local line total bad
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
}

run_tests() {  # preset [ctest arguments...]
  # Every test program runs inside one private D-Bus session with an unlocked
  # gnome-keyring; X11 tests start private Xvfb servers themselves.
  local preset=$1 log="build/$1/ctest.log" rc=0
  shift
  scripts/with-keyring.sh ctest --test-dir "build/$preset" -j "$jobs" --timeout 300 "$@" >"$log" 2>&1 || rc=$?
  # Passing tests one line each would drown the rest; show everything else.
  grep -vE '^ +Start |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" || true
  count "$log"
  return "$rc"
}

# Formatting, as fmt's lint job does it: format, then fail on any change. In
# a checkout with changes of its own, on any change the formatter adds.
step "format (clang-format)"
if git diff --quiet; then
  bash scripts/format.sh
  if ! git diff --exit-code; then
    echo "format: not formatted (above); run scripts/format.sh and commit" >&2
    exit 1
  fi
else
  before=$(git diff)
  bash scripts/format.sh
  if [ "$(git diff)" != "$before" ]; then
    git diff >&2
    echo "format: not formatted; scripts/format.sh has formatted the files" >&2
    exit 1
  fi
fi

step "debug build"
cmake --preset debug >/dev/null
cmake --build build/debug -j "$jobs"
step "debug tests"
run_tests debug

summary() { echo; echo "tests: $passed passed, $failed failed"; }
trap summary EXIT

[ $quick -eq 1 ] && exit 0

step "clang-tidy over the core"
bash scripts/tidy.sh build/debug

step "core without Qt"
cmake --preset noqt >/dev/null
cmake --build build/noqt -j "$jobs"
if grep -rqs "Qt6" build/noqt/CMakeCache.txt; then
  echo "the Qt-free build found Qt" >&2
  exit 1
fi
run_tests noqt

step "ASan + UBSan build"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
step "ASan + UBSan tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  run_tests asan

step "ThreadSanitizer build (core only)"
cmake --preset tsan >/dev/null
cmake --build build/tsan -j "$jobs"
step "ThreadSanitizer: backend, client and activity tests"
TSAN_OPTIONS=suppressions=$PWD/scripts/tsan.supp \
  run_tests tsan -L '^(backend|plenk-client|activity)$'

step "Windows platform layer (mingw-w64, under wine)"
winlog=build/windows-tests.log
mkdir -p build
rc=0
scripts/test-windows.sh >"$winlog" 2>&1 || rc=$?
grep -vE '^\[ +(RUN|OK) +\]' "$winlog" | tail -40 || true
win_passed=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$winlog" | grep -Eo '[0-9]+$' || echo 0)
passed=$((passed + win_passed))
if [ $rc -ne 0 ]; then
  failed=$((failed + 1))
  exit $rc
fi

step "run command (scripts/run.sh --check)"
# As on a bare machine: no display and no session bus of the caller's.
runlog=build/run-check.log
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
  bash scripts/run.sh --check >"$runlog" 2>&1 || rc=$?
cat "$runlog"
if [ $rc -ne 0 ]; then
  failed=$((failed + 1))
  exit $rc
fi
passed=$((passed + 1))

step "fuzz targets (a minute each)"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs"
pids=()
for f in build/fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "build/fuzz/corpus/$name"
  # A failing input is kept beside the log, not in the checkout.
  "$f" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="build/fuzz/$name-" \
    "build/fuzz/corpus/$name" > "build/fuzz/$name.log" 2>&1 &
  pids+=("$!:$name")
done
status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}; name=${entry#*:}
  if wait "$pid"; then
    echo "$name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "build/fuzz/$name.log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "$name failed:" >&2; tail -40 "build/fuzz/$name.log" >&2; status=1
    failed=$((failed + 1))
  fi
done
exit $status
