#!/usr/bin/env bash
# Replays one example session headless on fresh demo devices, as CI would:
#   replay-example.sh QUILLON COMPONENT MAKE_DEMO_IPOD SESSION
set -euo pipefail
quillon=$1 component=$2 make_ipod=$3 session=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-example-XXXXXX")
# Not exec'd below: the shell stays to run this when the replay ends, however
# it ends (a signal to the shell ends it through the same trap).
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$here/../../scripts/make-demo.sh" "$work/demo" "$make_ipod" >/dev/null
mkdir -p "$work/out" "$work/state"
: > "$work/mountinfo"
# Only the demo's devices: no drives of this machine, no buses of its own.
export XDG_STATE_HOME=$work/state TESSARO_MOUNTINFO=$work/mountinfo
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillon-no-bus
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
"$quillon" --replay "$session" --component "$component" \
  --set DEMO="$work/demo" --set OUT="$work/out" --junit "$work/report.xml"
