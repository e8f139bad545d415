#!/usr/bin/env bash
# Builds the Win32 platform layer and its tests with mingw-w64 into one .exe
# and runs it under wine, on a private Xvfb with two monitors and in a
# private, throw-away wine prefix. Installs nothing (scripts/install-deps.sh
# does). Fails when the build or any test fails.
#
#   scripts/test-windows.sh [gtest arguments...]
#
# NUVOPLENK_WINDOWS_BUILD picks the build folder (default build/windows).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NUVOPLENK_WINDOWS_BUILD:-$root/build/windows}

# wine64 is the 64-bit loader itself; Debian keeps it out of PATH.
wine=
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wine=$(command -v "$candidate")
    break
  fi
done
wineserver=
for candidate in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wineserver=$(command -v "$candidate")
    break
  fi
done

missing=()
[ -n "$wine" ] || missing+=(wine64)
[ -n "$wineserver" ] || missing+=(wineserver)
for tool in x86_64-w64-mingw32-g++-posix cmake ninja Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -d /usr/src/googletest ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-windows: missing ${missing[*]} (run scripts/install-deps.sh)" >&2
  exit 1
fi

echo "test-windows: building in $build"
cmake -S "$root/tests/windows" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build"
exe="$build/platform_windows_tests.exe"

xvfb_pid=
prefix=
logs=$(mktemp -d)
cleanup() {
  set +e
  if [ -n "$prefix" ]; then
    WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1
    WINEPREFIX="$prefix" "$wineserver" -w >/dev/null 2>&1
    rm -rf "$prefix"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$logs"
}
trap cleanup EXIT

# Two X screens joined by Xinerama, which wine reports as two monitors (it
# does not see RandR monitors from `xrandr --setmonitor`, and with RandR on
# it lists Xvfb's single output). Xvfb puts every Xinerama screen at the
# origin, hence both at +0+0.
screens=(1280x720 800x600)
expect="1280x720+0+0 800x600+0+0"
xvfb_args=(-displayfd 3 -nolisten tcp -noreset -br +xinerama -extension RANDR)
for i in "${!screens[@]}"; do
  xvfb_args+=(-screen "$i" "${screens[$i]}x24")
done
Xvfb "${xvfb_args[@]}" 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$logs/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$logs/display" ]; then
  echo "test-windows: Xvfb did not start" >&2
  cat "$logs/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$logs/display")"

prefix=$(mktemp -d)
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and wine would ask to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
echo "test-windows: preparing the wine prefix on $DISPLAY"
if ! "$wine" wineboot -i </dev/null >"$logs/wineboot.log" 2>&1; then
  echo "test-windows: wineboot failed" >&2
  cat "$logs/wineboot.log" >&2
  exit 1
fi

status=0
NUVOPLENK_EXPECT_MONITORS="$expect" "$wine" "$exe" "$@" </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "test-windows: the Windows tests failed (exit $status)" >&2
fi
exit "$status"
