#!/usr/bin/env bash
# Opens Quillon. On a desktop it opens the window there. With no display it
# serves the window over VNC on 127.0.0.1 only (a virtual X screen and x11vnc
# bound to loopback), and says where to connect.
set -euo pipefail
program=${1:?usage: run-quillon.sh <Quillon executable>}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" || -n "${QT_QPA_PLATFORM:-}" ]]; then
    exec "$program"
fi

here=$(cd "$(dirname "$0")" && pwd)
if ! "$here/ensure-packages.sh" xvfb x11vnc xauth; then
    cat >&2 <<HELP
There is no display here, and the packages to serve one over VNC could not be installed.
Run Quillon on a desktop session, or install xvfb and x11vnc and run:
  Xvfb :57 -screen 0 1024x640x24 & x11vnc -localhost -display :57 -rfbport 5957 -forever &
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
vnc=""
cleanup() {
    [[ -n "$vnc" ]] && kill "$vnc" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
trap "exit 130" INT TERM
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
x11vnc -localhost -display ":$display" -rfbport "$port" -forever -shared -quiet -nopw \
    >/dev/null 2>&1 &
vnc=$!
echo "No display here: Quillon's window is served over VNC on 127.0.0.1:$port (loopback only)."
echo "Connect a VNC viewer to 127.0.0.1:$port (from another machine: ssh -L $port:127.0.0.1:$port this-host)."
echo "Close the window (or press Ctrl+C) to stop."
DISPLAY=":$display" "$program"
