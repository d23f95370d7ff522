#!/usr/bin/env bash
# Runs a command beside an emulated Android phone (a Google Pixel 7 over MTP),
# for a tester without one: umtprd, a real MTP responder, serves folders as the
# phone's storages, and the cable of tests/rigs/mtp joins it to libusb through
# umockdev's emulated USB. Inside the command, libmtp (so Quillon's component)
# finds the phone as if it were plugged in. No time limit: the phone stays
# until the command ends (close the window, or Ctrl+C).
#   scripts/emulated-phone.sh [--storage DIR]... [--log FILE] -- COMMAND [ARG]...
#   scripts/emulated-phone.sh -- quillon
# Without --storage the phone gets a fresh folder with a few files, removed
# afterwards; with it, the phone serves DIR and changes stay in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cable="$here/../tests/rigs/mtp/mtp_cable.py"

usage() {
    echo "usage: $0 [--storage DIR]... [--log FILE] -- COMMAND [ARG]..." >&2
    exit 2
}
storages=()
log=/dev/null
while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
        --storage) [[ $# -ge 2 ]] || usage; storages+=("$(realpath "$2")"); shift 2 ;;
        --log) [[ $# -ge 2 ]] || usage; log=$2; shift 2 ;;
        *) usage ;;
    esac
done
[[ $# -ge 2 && $1 == -- ]] || usage
shift

for tool in umockdev-wrapper umtprd; do
    command -v "$tool" >/dev/null ||
        { echo "$0: $tool is missing (Debian: apt install umockdev umtp-responder)" >&2; exit 1; }
done
# The cable needs GObject introspection with umockdev's typelib. A python3 on
# PATH (a virtualenv's, say) may lack it: take the first that has it, Debian's
# own last.
python=""
for candidate in $(type -ap python3) /usr/bin/python3; do
    if "$candidate" -c 'import gi; gi.require_version("UMockdev", "1.0")' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[[ -n $python ]] || {
    echo "$0: no python3 here has gi with UMockdev (Debian: apt install python3-gi gir1.2-umockdev-1.0)" >&2
    exit 1
}

own=""
cleanup() { [[ -n $own ]] && rm -rf "$own"; return 0; }
trap cleanup EXIT
if [[ ${#storages[@]} -eq 0 ]]; then
    own=$(mktemp -d "${TMPDIR:-/tmp}/quillon-phone.XXXXXX")
    mkdir -p "$own/DCIM/Camera" "$own/Download" "$own/Music" "$own/Documents"
    head -c 180000 /dev/urandom >"$own/DCIM/Camera/IMG_20270102_101500.jpg"
    head -c 350000 /dev/urandom >"$own/Music/track01.mp3"
    echo "Meeting at 10:00 in room 4." >"$own/Documents/notes.txt"
    storages=("$own")
fi
args=()
for dir in "${storages[@]}"; do args+=(--storage "$dir"); done
echo "Emulated phone: Google Pixel 7 (MTP), storage ${storages[*]}"
echo "In Quillon: \"Detect devices\" with \"USB-MTP\" (or \"All\"), then \"Connect\"."
code=0
umockdev-wrapper "$python" "$cable" "${args[@]}" --timeout 0 --log "$log" -- "$@" || code=$?
exit "$code"
