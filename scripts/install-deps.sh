#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the fuzzers need. Idempotent: when everything is there it only checks.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # the style gates (scripts/format.sh, scripts/tidy.sh)
  clang-format clang-tidy
  # fuzzing (libFuzzer)
  clang libclang-rt-14-dev
  # syntax check of the Windows-only sources
  g++-mingw-w64-x86-64
  # running the Windows tests under wine (scripts/test-windows.sh)
  wine wine64
  # libraries
  qt6-base-dev libgl-dev
  libboost1.81-dev
  libcurl4-openssl-dev ca-certificates libssl-dev openssl
  libsimdjson-dev libicu-dev
  libsecret-1-dev
  libx11-dev libxss-dev libxrandr-dev libxext-dev
  libjpeg62-turbo-dev libstb-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth x11-xserver-utils xdotool trayer
  gnome-keyring dbus
  # the end-to-end test and scripts/run.sh: a faster clock for the program,
  # pictures of a private X server's screen; the run command and
  # bench/app/measure.sh read the development service's state with these
  faketime imagemagick curl jq
  # a font for the headless (offscreen) Qt widget tests
  fonts-dejavu-core
  # scripts/draw-icons.py (the committed icons are checked against it)
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
