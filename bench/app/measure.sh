#!/usr/bin/env bash
# The desktop program's cost, beside a minimal Qt Widgets window (the
# yardstick, bench/app/minimal_window.cpp) measured in the same run, on a
# private X server with a tray, a private keyring and the service emulation.
# Prints a table; reported, never asserted.
#
# Usage: bench/app/measure.sh [--runs N] [--seconds S]
#   --runs N     starts timed per program (default 15; the median is shown)
#   --seconds S  how long the program tracks before its memory is read
#                (default 120)
#
# - exec to first window: bench/app/first_map starts the program and takes
#   the X server's MapNotify for its first top-level window with the
#   program's title (selected on the root window before the exec); warm
#   starts, one program after the other, the median of N.
# - memory: VmRSS and VmHWM of /proc/PID/status after S seconds of tracking.
# - CPU: utime + stime of /proc/PID/stat over the last S - 30 seconds of that
#   time (the first 30 take in the sign-in and the first uploads).
# The program is signed in through its sign-in form (keys typed with
# xdotool) and clocked in: the demo account is clocked in through the
# service first, so the program's first data load finds the running period
# and starts tracking with no click at a position.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=15
seconds=120
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) sed -n '7,10s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
[ "$seconds" -gt 30 ] || { echo "measure: --seconds must be above 30" >&2; exit 2; }

bash scripts/install-deps.sh
work=$(mktemp -d)
logs=build/bench-app
mkdir -p "$logs"
# shellcheck source=../../scripts/lib/desktop.sh
source scripts/lib/desktop.sh
pids=()
cleanup() {
  local status=$? p
  trap - EXIT INT TERM
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  stop_started
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

build_release nuvoplenk nuvoplenk-devserver minimal_window first_map
bin=build/release
program=$bin/src/nuvoplenk
minimal=$bin/bench/app/minimal_window
start_emulation "$bin/tools/devserver/nuvoplenk-devserver"
unset WAYLAND_DISPLAY
start_private_display
start_private_keyring
export PLENK_SERVER=$emulation_url
read -r email password _ <<<"$emulation_account"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# ---- exec to first window ----------------------------------------------------
echo "measure: $runs starts of each program ..."
: >"$work/map.program"
: >"$work/map.minimal"
for _ in $(seq "$runs"); do
  "$bin/bench/app/first_map" Minimal "$minimal" >>"$work/map.minimal" 2>>"$logs/minimal.log"
  "$bin/bench/app/first_map" NuvoPlenk "$program" >>"$work/map.program" 2>>"$logs/nuvoplenk.log"
done
map_program=$(median <"$work/map.program")
map_minimal=$(median <"$work/map.minimal")

# ---- tracking: memory and CPU ------------------------------------------------
api() {  # method path [json] [token]
  local args=(-fsS -X "$1" "$emulation_url$2")
  [ -z "${3:-}" ] || args+=(-H 'Content-Type: application/json' --data "$3")
  [ -z "${4:-}" ] || args+=(-H "Authorization: Bearer $4")
  curl "${args[@]}"
}
login=$(jq -nc --arg e "$email" --arg p "$password" \
  '{email: $e, password: $p, device_name: "measure", platform: "linux"}')
token=$(api POST /api/auth/mobile/login "$login" | jq -r .access_token)
company=$(api GET /api/companies "" "$token" | jq -r '.[0].id')
api POST "/api/companies/$company/clock-in" "{\"request_id\":\"$(cat /proc/sys/kernel/random/uuid)\"}" \
  "$token" >/dev/null

"$minimal" 2>>"$logs/minimal.log" &
pids+=("$!")
minimal_pid=$!
"$program" 2>>"$logs/nuvoplenk.log" &
pids+=("$!")
program_pid=$!

window_mapped() { xdotool search --onlyvisible --name '^NuvoPlenk$' >"$work/window" 2>/dev/null; }
wait_for 30 window_mapped || { echo "measure: no NuvoPlenk window" >&2; exit 1; }
window=$(head -1 "$work/window")
# The e-mail field has the focus once the sign-in form shows (after the
# restore has found no stored sign-in).
sleep 2
xdotool windowfocus --sync "$window"
xdotool type --delay 20 "$email"
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Return
blocks() { curl -fsS "$emulation_url/_dev/state" | jq '.activity | length'; }
tracking() { [ "$(blocks)" -gt 0 ]; }
wait_for 60 tracking || { echo "measure: the program did not start tracking" >&2; exit 1; }
echo "measure: signed in and tracking; $seconds s of ticks ..."

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # utime + stime
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
sleep 30
p0=$(cpu_ticks "$program_pid")
m0=$(cpu_ticks "$minimal_pid")
t0=$(date +%s.%N)
sleep $((seconds - 30))
p1=$(cpu_ticks "$program_pid")
m1=$(cpu_ticks "$minimal_pid")
t1=$(date +%s.%N)
rss_program=$(status_kb "$program_pid" VmRSS)
hwm_program=$(status_kb "$program_pid" VmHWM)
rss_minimal=$(status_kb "$minimal_pid" VmRSS)
file_program=$(status_kb "$program_pid" RssFile)
file_minimal=$(status_kb "$minimal_pid" RssFile)
hwm_minimal=$(status_kb "$minimal_pid" VmHWM)
running "$program_pid" || { echo "measure: the program ended" >&2; exit 1; }
screenshots=$(curl -fsS "$emulation_url/_dev/state" | jq '.screenshots | length')

hz=$(getconf CLK_TCK)
awk -v hz="$hz" -v t0="$t0" -v t1="$t1" \
  -v mp="$map_program" -v mm="$map_minimal" \
  -v rp="$rss_program" -v rm="$rss_minimal" -v hp="$hwm_program" -v hm="$hwm_minimal" \
  -v fp="$file_program" -v fm="$file_minimal" \
  -v cp=$((p1 - p0)) -v cm=$((m1 - m0)) -v runs="$runs" -v secs="$seconds" -v shots="$screenshots" '
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
function row(name, a, b, fmt, goal) {
  printf "%-34s %12s %12s %7s   %s\n", name, sprintf(fmt, a), sprintf(fmt, b), ratio(a, b), goal
}
BEGIN {
  minutes = (t1 - t0) / 60
  cpu_p = cp * 1000 / hz / minutes; cpu_m = cm * 1000 / hz / minutes  # ms per minute
  printf "%-34s %12s %12s %7s   %s\n", "", "nuvoplenk", "minimal", "ratio", "goal"
  row("exec to first window, ms (median)", mp, mm, "%.1f", "<= 150 and <= 2x minimal")
  row("RSS after tracking, MB", rp / 1024, rm / 1024, "%.1f", "<= 45")
  row("  of which file pages (RssFile), MB", fp / 1024, fm / 1024, "%.1f", "")
  row("peak RSS (VmHWM), MB", hp / 1024, hm / 1024, "%.1f", "")
  row("CPU while tracking, ms per minute", cpu_p, cpu_m, "%.1f", "")
  row("CPU while tracking, % of one core", cpu_p / 600, cpu_m / 600, "%.3f", "<= 0.1")
  printf "(%d starts each; memory after %d s of tracking; CPU over the last %.0f s; %d screenshot(s) received)\n",
    runs, secs, (t1 - t0), shots
}'
