#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring, so the Secret Service is there for the credential-store tests.
set -euo pipefail
if [ -z "${NUVOPLENK_IN_KEYRING:-}" ]; then
  export NUVOPLENK_IN_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi
XDG_RUNTIME_DIR=$(mktemp -d)
HOME=$(mktemp -d)
export XDG_RUNTIME_DIR HOME
echo -n test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
