#!/usr/bin/env bash
# Replays one example session headless on fresh demo devices, as CI would:
#   replay-example.sh QUILLON COMPONENT MAKE_DEMO_IPOD SESSION
set -euo pipefail
quillon=$1 component=$2 make_ipod=$3 session=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/../../scripts/make-demo.sh" "$work/demo" "$make_ipod" >/dev/null
mkdir -p "$work/out" "$work/state"
: > "$work/mountinfo"
# Only the demo's devices: no drives of this machine, no buses of its own.
export XDG_STATE_HOME=$work/state TESSARO_MOUNTINFO=$work/mountinfo
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
exec "$quillon" --replay "$session" --component "$component" \
  --set DEMO="$work/demo" --set OUT="$work/out" --junit "$work/report.xml"
