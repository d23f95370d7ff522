#!/usr/bin/env bash
# replay-example.sh removes its work folder however the replay ends, and its
# exit status is the replay's:
#   replay-leaves-nothing.sh QUILLON COMPONENT MAKE_DEMO_IPOD SESSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-leaves-nothing-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
left() { find "$tmp" -mindepth 1 -maxdepth 1 | head -5; }

TMPDIR=$tmp "$here/replay-example.sh" "$@" >"$tmp.out" 2>&1
status=$?
cat "$tmp.out"; rm -f "$tmp.out"
[ "$status" -eq 0 ] || fail "the example replay exited $status"
[ -z "$(left)" ] || fail "a replay that passed left: $(left)"

TMPDIR=$tmp "$here/replay-example.sh" "$1" "$2" "$3" "$tmp/no-such-session.jsonl" >/dev/null 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a session that cannot be read exited $status, not 2"
[ -z "$(left)" ] || fail "a refused replay left: $(left)"
echo "replay-example.sh leaves nothing in TMPDIR and passes the replay's status on"
