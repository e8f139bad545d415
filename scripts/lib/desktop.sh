# Sourced by scripts/run.sh and bench/app/measure.sh: the pieces of a
# private desktop session for the program, each stopped by stop_started.
#   started=()          pids, in the order started (stopped in reverse)
#   work=DIR            a private folder of the caller's (mktemp -d)
#   logs=DIR            where the pieces' own output goes

started=()

# Waits up to $1 seconds for the command after it to succeed; a command
# that ends with status 3 says that what it waits for can no longer come.
wait_for() {
  local limit=$1 rc
  shift
  local deadline=$((SECONDS + limit))
  while :; do
    rc=0
    "$@" || rc=$?
    [ $rc -ne 0 ] || return 0
    [ $rc -ne 3 ] && [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# Whether a process runs (one that has ended but was not yet waited for
# counts as ended).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
  done
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    wait "${started[i]}" 2>/dev/null || true
  done
  started=()
}

# The service emulation on a free port: sets emulation_url and
# emulation_account ("EMAIL PASSWORD NAME" of the first demo account).
start_emulation() {  # binary
  # Its request log goes to a file: one line per request would drown the rest.
  "$1" --port 0 >"$work/emulation.out" 2>"$logs/emulation.log" &
  started+=("$!")
  local pid=$!
  emulation_ready() {
    grep -qx ready "$work/emulation.out" && return 0
    running "$pid" || return 3
    return 1
  }
  if ! wait_for 30 emulation_ready; then
    cat "$logs/emulation.log" >&2
    echo "the service emulation did not start" >&2
    return 1
  fi
  emulation_url=$(sed -n 's/^listening: //p' "$work/emulation.out")
  emulation_account=$(sed -n 's/^account: //p' "$work/emulation.out" | head -1)
}

# A private X server with a tray (trayer) at its top right: sets DISPLAY.
start_private_display() {
  # -displayfd: Xvfb takes a free display and writes its number when ready.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$logs/xvfb.log" &
  started+=("$!")
  if ! wait_for 30 test -s "$work/display"; then
    cat "$logs/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(head -1 "$work/display")"
  export DISPLAY
  trayer --edge top --align right --widthtype request --height 32 --expand false \
    >"$logs/trayer.log" 2>&1 &
  started+=("$!")
  # The tray must be there before the program looks for it.
  if ! wait_for 30 tray_present; then
    cat "$logs/trayer.log" >&2
    echo "the tray (trayer) did not start" >&2
    return 1
  fi
}

tray_present() { xdotool search --name '^panel$' >/dev/null 2>&1; }

secrets_on_bus() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q true
}

# A private D-Bus session with an unlocked gnome-keyring whose files and
# sockets live in $work only: sets DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR and XDG_DATA_HOME.
start_private_keyring() {
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>"$logs/dbus.log" &
  started+=("$!")
  if ! wait_for 30 test -s "$work/bus"; then
    cat "$logs/dbus.log" >&2
    echo "dbus-daemon did not start" >&2
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
  mkdir -m 700 "$work/runtime" "$work/data"
  XDG_RUNTIME_DIR=$work/runtime
  XDG_DATA_HOME=$work/data
  export DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR XDG_DATA_HOME
  # A password nobody needs to know: the keyring lives as long as the run.
  head -c 24 /dev/urandom | base64 | tr -d '\n' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$logs/keyring.log" 2>&1 &
  started+=("$!")
  if ! wait_for 30 secrets_on_bus; then
    cat "$logs/keyring.log" >&2
    echo "gnome-keyring did not start" >&2
    return 1
  fi
}

# Builds the given targets of the release build when they are out of date,
# quietly when nothing needs doing.
build_release() {  # target...
  local build=build/release
  if [ ! -f "$build/build.ninja" ]; then
    cmake --preset release >"$logs/configure.log" 2>&1 || {
      cat "$logs/configure.log" >&2
      echo "could not configure the release build" >&2
      return 1
    }
  fi
  # The build runs in any case (it is quick when nothing changed); the
  # notice comes only once it compiles something.
  cmake --build "$build" --target "$@" >"$logs/build.log" 2>&1 &
  local pid=$! said=0 status=0
  while running "$pid"; do
    if [ $said -eq 0 ] && grep -qE '(Building|Linking|Automatic MOC) ' "$logs/build.log"; then
      echo "building the release program (a few minutes the first time) ..."
      said=1
    fi
    sleep 0.2
  done
  wait "$pid" || status=$?
  if [ $status -ne 0 ]; then
    tail -40 "$logs/build.log" >&2
    echo "the build failed; $logs/build.log has it all" >&2
    return 1
  fi
}
