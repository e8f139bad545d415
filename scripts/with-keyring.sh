#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, so the Secret Service is there for the credential-store tests.
# The keyring lives in a throw-away HOME and runtime folder, both removed
# again (after the keyring has stopped) however the command ends.
set -euo pipefail
if [ -z "${NUVOPLENK_IN_KEYRING:-}" ]; then
  export NUVOPLENK_IN_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi

XDG_RUNTIME_DIR=$(mktemp -d)
HOME=$(mktemp -d)
export XDG_RUNTIME_DIR HOME
keyring=
cleanup() {
  if [ -n "$keyring" ]; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
  rm -rf "$XDG_RUNTIME_DIR" "$HOME"
}
trap cleanup EXIT

# In the foreground (as a child of this script), so that it can be stopped
# before its folders go.
printf %s test-keyring |
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!

# Until the keyring owns the Secret Service's name, a client would have the
# bus start another, locked one.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
for _ in $(seq 100); do
  owned && break
  kill -0 "$keyring" 2>/dev/null || break
  sleep 0.1
done
if ! owned; then
  echo "with-keyring: gnome-keyring did not start" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
