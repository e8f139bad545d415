#!/usr/bin/env bash
# Runs NuvoPlenk against the service emulation on this computer.
#
# Usage: scripts/run.sh [--server URL] [--check]
#   --server URL  use that service instead of starting the emulation
#   --check       start everything, wait for the main window, quit (for CI)
#
# Installs what is missing and builds the release program and the emulation
# when needed, then starts the emulation on a free port of 127.0.0.1 and the
# program with PLENK_SERVER pointing at it. With no display it runs the
# program on a private X server with a tray (trayer) and saves a picture of
# that screen every few seconds; with no Secret Service on the session bus it
# starts a private D-Bus session with an unlocked gnome-keyring for the run.
# Everything it starts is stopped when the program quits, and on Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '4,6s/^# \{0,1\}//p' "$0"; }

server=""
server_given=0
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --server)
      [ $# -ge 2 ] || { echo "run: --server wants a URL" >&2; exit 2; }
      server=$2
      server_given=1
      shift 2
      ;;
    --server=*) server=${1#--server=}; server_given=1; shift ;;
    --check) check=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run: unknown option \"$1\"" >&2; usage >&2; exit 2 ;;
  esac
done

say() { printf 'run: %s\n' "$*"; }
die() { printf 'run: %s\n' "$*" >&2; exit 1; }
[ $server_given -eq 0 ] || [ -n "$server" ] || { echo "run: --server wants a URL" >&2; exit 2; }

bash scripts/install-deps.sh

work=$(mktemp -d)
logs=build/run
mkdir -p "$logs"
# shellcheck source=lib/desktop.sh
source scripts/lib/desktop.sh
program_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  stop_started
  [ -z "$program_pid" ] || wait "$program_pid" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

program=build/release/src/nuvoplenk
if [ -n "$server" ]; then
  build_release nuvoplenk || die "no program to run"
else
  build_release nuvoplenk nuvoplenk-devserver || die "no program to run"
  start_emulation build/release/tools/devserver/nuvoplenk-devserver || die "cannot go on"
  server=$emulation_url
fi

# The display: the user's, or a private X server with a tray.
private_display=0
screen_picture=$logs/screen.png
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  private_display=1
  start_private_display || die "cannot go on"
  # A picture of the whole screen every 3 s, replaced in one step.
  (
    while :; do
      import -window root "$work/screen.png" 2>/dev/null && mv -f "$work/screen.png" "$screen_picture"
      sleep 3
    done
  ) &
  started+=("$!")
fi

# The Secret Service: the session's, or a private unlocked keyring. On a
# desktop the bus may start the keyring on first use, and the desktop can
# then ask for its password.
secrets_on_demand() {
  [ $private_display -eq 0 ] &&
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -qw org.freedesktop.secrets
}
private_keyring=0
if ! secrets_on_bus && ! secrets_on_demand; then
  private_keyring=1
  start_private_keyring || die "cannot go on"
fi

# The primary button of the window as "X Y" (its centre on the screen): the
# accent-coloured area left once thin shapes (the wordmark, dots, the
# running clock's stripe) are worn away.
primary_button() {
  local X Y WIDTH HEIGHT SCREEN WINDOW box w h bx by
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/window.png" 2>/dev/null ||
    return 1
  box=$(convert "$work/window.png" -fill black -fuzz 2% +opaque '#226347' -fill white \
    -opaque '#226347' -morphology Erode Square:4 -trim -format '%w %h %X %Y' info: 2>/dev/null) ||
    return 1
  read -r w h bx by <<<"$box"
  [ "$w" -gt 100 ] && [ "$h" -gt 10 ] || return 1
  echo "$((X + ${bx#+} + w / 2)) $((Y + ${by#+} + h / 2))"
}

emulation_state() { curl -fsS "$server/_dev/state"; }

demo_sign_in_and_clock_in() {
  local window sign_in clock
  window_up() { xdotool search --onlyvisible --name '^NuvoPlenk$' >"$work/window" 2>/dev/null; }
  wait_for 60 window_up || return 1
  window=$(head -1 "$work/window")
  # The sign-in form is the screen with a primary button before any sign-in.
  form_shown() { sign_in=$(primary_button "$window"); }
  wait_for 60 form_shown || return 1
  xdotool windowfocus --sync "$window"
  xdotool type --delay 15 "$email"
  xdotool key Tab
  xdotool type --delay 15 "$password"
  xdotool key Return
  # The clock screen: the data load is done and its "Clock in" sits higher.
  clock_screen() {
    grep -q ' GET /api/companies/[^/]*/day 200' "$logs/emulation.log" || return 1
    clock=$(primary_button "$window") || return 1
    [ "${clock#* }" -lt "${sign_in#* }" ]
  }
  wait_for 60 clock_screen || return 1
  xdotool mousemove --sync ${clock% *} ${clock#* } click 1
  clocked_in() { emulation_state | jq -e '[.periods[] | select(.ended_at == null)] | length > 0' >/dev/null; }
  wait_for 30 clocked_in
}

# ---- the program -------------------------------------------------------------
PLENK_SERVER=$server "$program" &
program_pid=$!

echo
say "NuvoPlenk is running with the service at $server"
if [ -n "${emulation_account:-}" ]; then
  read -r email password _ <<<"$emulation_account"
  say "sign in with the demo account: $email / $password"
  say "what the service received: $server/ (its request log: $logs/emulation.log)"
fi
if [ $private_display -eq 1 ]; then
  say "no display: the program runs on a private X server ($DISPLAY) with a tray;"
  say "  a picture of that screen is saved every 3 seconds to $PWD/$screen_picture"
fi
if [ $private_keyring -eq 1 ]; then
  say "no Secret Service on the session bus: a private, unlocked gnome-keyring holds"
  say "  the sign-in for this run only"
fi
say "quit from the tray's \"Quit NuvoPlenk\" or with ctrl-q in the window; Ctrl-C here stops everything"
echo

if [ $check -eq 1 ]; then
  # The smoke test: the main window maps, and ctrl-q in it ends the program
  # by itself with status 0.
  program_ended() { ! running "$program_pid"; }
  window_mapped() {
    running "$program_pid" || return 3
    xdotool search --onlyvisible --name '^NuvoPlenk$' >"$work/window" 2>/dev/null
  }
  wait_for 60 window_mapped || die "the NuvoPlenk window did not appear"
  running "$program_pid" || die "the program ended on its own"
  window=$(head -1 "$work/window")
  say "check: the NuvoPlenk window is mapped"
  [ $private_display -eq 0 ] || import -window root "$screen_picture" 2>/dev/null || true
  xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q
  if ! wait_for 30 program_ended; then
    die "the program did not quit on ctrl-q"
  fi
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ $status -eq 0 ] || die "the program ended with status $status"
  say "check: the program quit on ctrl-q with status 0"
  exit 0
fi

# On a private display nobody can type: sign in with the demo account and
# clock in the way a person would (keys into the form, a click on the
# button), so that the pictures show it tracking.
if [ $private_display -eq 1 ] && [ -n "${emulation_account:-}" ]; then
  if demo_sign_in_and_clock_in; then
    say "signed in as $email and clocked in: it tracks now (watch $screen_picture and $server/)"
  else
    say "could not sign in and clock in for you; $screen_picture shows where it stands"
  fi
fi

status=0
wait "$program_pid" || status=$?
program_pid=""
say "NuvoPlenk ended (status $status); stopping what this run started"
exit "$status"
