#!/usr/bin/env bash
# Remakes the README's pictures from the real window on the demo devices:
#   scripts/screenshots.sh [build folder]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/scripts/make-demo.sh" "$work/demo" "$build/tools/make-demo-ipod" >/dev/null
export COM_REGISTRY_PATH="$work/registry" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work"
export TESSARO_DEVICES="$work/demo/devices.json" QT_QPA_PLATFORM=offscreen
chmod 700 "$work"
"$build/tools/quillon-regsvr" "$build/tessaro/libtessaro.so" >/dev/null
shot="$build/tools/Screenshot"
# Detect devices (1007), pick the Bluetooth phone and detect its services (1046).
"$shot" "$here/docs/quillon-devices.png" click:1007 select:1004:0 click:1046 2>/dev/null
# Pick the USB phone, connect (1012), and go down (1015) into its Music folder
# (row 2 of the root: DCIM, Documents, Music), given a few more items to show.
music="$work/demo/usb-phone/Music"
mkdir -p "$music/Albums" "$music/Podcasts"
for n in 02 03 04; do head -c "${n}0000" /dev/zero > "$music/track$n.mp3"; done
"$shot" "$here/docs/quillon-connected.png" click:1007 select:1004:1 click:1012 \
    select:1005:2 click:1015 2>/dev/null
# Connect the Bluetooth phone (a slow link), go down into Pictures (row 1 of
# Inbox, Pictures) and copy its first picture from the device (1025); the
# picture is taken while the copy runs, then Cancel (1047) ends it.
head -c 400000 /dev/urandom > "$work/demo/bt-phone/Pictures/holiday.jpg"
"$shot" "$here/docs/quillon-copying.png" click:1007 select:1004:0 click:1046 click:1012 \
  select:1005:1 click:1015 select:1005:0 "file:$work/holiday.jpg" grab:4000:1047 click:1025 \
  2>/dev/null
# Pick the demo iPod (row 3 of the detected devices), connect in the default
# playlist mode and go down into its master playlist (row 0): every track
# with its extension.
"$shot" "$here/docs/quillon-ipod.png" click:1007 select:1004:3 click:1012 select:1005:0 \
  click:1015 2>/dev/null
# Connect the USB phone, go down into Documents (row 1) and copy a local
# notes.txt onto the one there (1024): the component refuses it, and the
# "Component calls" window (0x120 in the system menu) opened after it shows
# the failure in red with the component's reason, beside the dialog.
printf 'Meeting moved to 11:00.\n' > "$work/notes.txt"
"$shot" "$here/docs/quillon-calls.png" click:1007 select:1004:1 click:1012 select:1005:1 \
  click:1015 "file:$work/notes.txt" click:1024 menu:0x120 2>/dev/null
# The About box (0x10 in the system menu), naming the component under test.
"$shot" "$here/docs/quillon-about.png" grab-box:500 menu:0x10 2>/dev/null
echo "Pictures written to docs/"
