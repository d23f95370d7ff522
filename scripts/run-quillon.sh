#!/usr/bin/env bash
# Opens Quillon. On a desktop it opens the window there. With no display it
# serves the window over VNC on 127.0.0.1 only (a virtual X screen with a small
# window manager, so the window has its title bar and close box, and x11vnc
# bound to loopback with a password made for this run), and says where to
# connect.
set -euo pipefail
program=${1:?usage: run-quillon.sh <Quillon executable>}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
    exec "$program"
fi

here=$(cd "$(dirname "$0")" && pwd)
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    # Qt wants a private runtime folder; a session without one gets its own.
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillon-runtime.XXXXXX")
    export XDG_RUNTIME_DIR
    own_runtime=$XDG_RUNTIME_DIR
fi
if ! "$here/ensure-packages.sh" xvfb x11vnc xauth openbox; then
    cat >&2 <<HELP
There is no display here, and the packages to serve one over VNC could not be installed.
Run Quillon on a desktop session, or install xvfb, x11vnc and openbox and run:
  Xvfb :57 -screen 0 1024x640x24 & DISPLAY=:57 openbox &
  x11vnc -localhost -display :57 -rfbport 5957 -forever -usepw &
  DISPLAY=:57 $program
then connect a VNC viewer to 127.0.0.1:5957.
HELP
    exit 1
fi

display=57
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
port=$((5900 + display))
Xvfb ":$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=""
vnc=""
secrets=$(mktemp -d "${TMPDIR:-/tmp}/quillon-vnc.XXXXXX")
cleanup() {
    for pid in $vnc $wm $xvfb; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$secrets"
    [[ -n "${own_runtime:-}" ]] && rm -rf "$own_runtime"
    return 0
}
trap cleanup EXIT
# Ctrl+C ends the run quietly: the program and the helpers go, nothing more.
trap 'exit 0' INT TERM
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
DISPLAY=":$display" openbox >/dev/null 2>&1 &
wm=$!
# A password for this run only, handed over in a file x11vnc deletes once read.
password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 8 || true)
(umask 077 && printf '%s\n' "$password" >"$secrets/passwd")
x11vnc -localhost -display ":$display" -rfbport "$port" -forever -shared -quiet \
    -passwdfile "rm:$secrets/passwd" >/dev/null 2>&1 &
vnc=$!
echo "No display here: Quillon's window is served over VNC on 127.0.0.1:$port (loopback only)."
echo "Connect a VNC viewer to 127.0.0.1:$port with the password $password (valid for this run)."
echo "From another machine: ssh -L $port:127.0.0.1:$port this-host, then connect to 127.0.0.1:$port."
echo "Close the window (or press Ctrl+C) to stop."
DISPLAY=":$display" "$program"
