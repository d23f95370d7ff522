#!/usr/bin/env bash
# The picture tool as `make screenshots` runs it, offscreen: the dialog alone,
# the dialog with the "Component calls" window beside it (chosen in the system
# menu), the About box alone, and a menu item that does not exist.
#   screenshot-test.sh SCREENSHOT REGSVR COMPONENT
set -euo pipefail
shot=$1 regsvr=$2 component=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-shot-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
export COM_REGISTRY_PATH="$work/registry" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work"
export QT_QPA_PLATFORM=offscreen TESSARO_DEVICES="$work/devices.json"
echo '{"devices": []}' > "$TESSARO_DEVICES"
"$regsvr" "$component" >/dev/null

size() {  # width and height of a PNG, from its header
    /usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$1"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

timeout 60 "$shot" "$work/dialog.png" 2>/dev/null || fail "the dialog alone was not pictured"
read -r w h < <(size "$work/dialog.png")
timeout 60 "$shot" "$work/calls.png" menu:0x120 2>/dev/null || fail "menu:0x120 was not pictured"
read -r cw ch < <(size "$work/calls.png")
# The calls window stands to the right of the dialog: the picture is wider, by
# more than a gap, and as high as the higher of the two.
(( cw > w + 100 && ch >= h )) || fail "calls picture ${cw}x${ch} against the dialog's ${w}x${h}"
timeout 60 "$shot" "$work/about.png" grab-box:500 menu:0x10 2>/dev/null ||
    fail "the About box was not pictured"
read -r aw ah < <(size "$work/about.png")
(( aw < w && ah < h && aw > 100 )) || fail "About picture ${aw}x${ah} against the dialog's ${w}x${h}"
if timeout 60 "$shot" "$work/none.png" menu:0x999 2>"$work/err"; then
    fail "a menu item that does not exist passed"
fi
grep -q 'no system menu item' "$work/err" || fail "the missing item was not named: $(cat "$work/err")"
echo "dialog ${w}x${h}, with the calls window ${cw}x${ch}, About box ${aw}x${ah}"
