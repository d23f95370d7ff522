#!/usr/bin/env bash
# scripts/emulated-phone.sh as a tester runs it: the command it is given sees
# the phone's files, a python3 without gi first on PATH is passed over, the
# command's exit code comes back, and a folder given with --storage is the
# phone's storage and keeps what was sent to it.
#   emulated-phone-test.sh SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-phone-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "emulated-phone-test: FAILED: $*" >&2; exit 1; }

mkdir -p "$work/bin"
printf '#!/bin/sh\necho "no gi in this python3" >&2\nexit 1\n' >"$work/bin/python3"
chmod +x "$work/bin/python3"
PATH="$work/bin:$PATH" "$script" -- sh -c 'mtp-files 2>/dev/null' >"$work/files" 2>&1 ||
    { cat "$work/files" >&2; fail "the command did not run beside the phone"; }
grep -q "track01.mp3" "$work/files" && grep -q "notes.txt" "$work/files" ||
    { cat "$work/files" >&2; fail "the phone's files were not listed"; }

code=0
"$script" -- sh -c 'exit 7' >/dev/null 2>&1 || code=$?
[[ $code -eq 7 ]] || fail "the command's exit code 7 came back as $code"

mkdir "$work/phone"
echo "sent" >"$work/sent.txt"
"$script" --storage "$work/phone" -- mtp-sendfile "$work/sent.txt" sent.txt >"$work/send" 2>&1 ||
    { cat "$work/send" >&2; fail "mtp-sendfile failed"; }
[[ $(cat "$work/phone/sent.txt" 2>/dev/null) == sent ]] || fail "the sent file is not in --storage"
echo "emulated-phone-test: passed"
