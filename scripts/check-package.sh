#!/usr/bin/env bash
# Checks the Debian package with lintian (any error or warning fails), then
# installs it into this system as a user would, proves that
# the installed program works from PATH and finds the installed component
# through its system-wide registration, then removes the package and checks
# that nothing of it is left. Needs root (or sudo without a password) and a
# system where quillon is not installed yet.
#   scripts/check-package.sh [quillon_*.deb]
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(${1:-quillon_*.deb})
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    echo "check-package: name one package (found: ${debs[*]}); build it with 'make package'" >&2
    exit 1
fi
deb=$(realpath "${debs[0]}")
if [[ $(id -u) -eq 0 ]]; then
    root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    root=(sudo -n)
else
    echo "check-package: installing a package needs root or sudo without a password" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q ' installed$'; then
    echo "check-package: quillon is installed already; remove it first" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-package.XXXXXX")
installed=""
cleanup() {
    [[ -n $installed ]] && "${root[@]}" apt-get remove -y -qq quillon >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-package: FAILED: $*" >&2
    exit 1
}
step() { echo "check-package: $*"; }

# The package's folders that the system has already; every other folder it
# brings must go with it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./\(.*[^/]\)/$|/\1|p' >"$work/dirs"
while read -r dir; do [[ -d $dir ]] && echo "$dir"; done <"$work/dirs" >"$work/dirs-before"

# Debian's own checks of a package, before it goes anywhere near the system.
command -v lintian >/dev/null || fail "lintian is not installed (make deps installs it)"
step "lintian $(basename "$deb")"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }
[[ -s $work/lintian.log ]] && cat "$work/lintian.log"

step "apt-get install $deb"
export DEBIAN_FRONTEND=noninteractive
"${root[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "the package did not install"; }
installed=yes
dpkg -L quillon >"$work/files"

# The command, from PATH, as a user types it.
[[ $(command -v quillon) == /usr/bin/quillon ]] || fail "quillon is not /usr/bin/quillon on PATH"
version=$(dpkg-deb -f "$deb" Version)
[[ $(quillon --version) == "quillon $version" ]] || fail "quillon --version says '$(quillon --version)'"
step "quillon --version: $(quillon --version)"
quillon --help | grep -q '^Usage: quillon' || fail "quillon --help shows no usage"
code=0
quillon --no-such-option 2>/dev/null || code=$?
[[ $code -eq 2 ]] || fail "an unknown option ended with $code, not 2"
man -w quillon | grep -q '^/usr/share/man/man1/quillon.1.gz$' || fail "man cannot find quillon(1)"
man -w quillon-regsvr | grep -q '^/usr/share/man/man1/quillon-regsvr.1.gz$' ||
    fail "man cannot find quillon-regsvr(1)"
for doc in copyright changelog.gz sessions.md component.md; do
    [[ -f /usr/share/doc/quillon/$doc ]] || fail "/usr/share/doc/quillon/$doc is missing"
done
desktop-file-validate /usr/share/applications/io.github.quillon.Quillon.desktop ||
    fail "the installed desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/io.github.quillon.Quillon.metainfo.xml \
    >/dev/null || fail "the installed metainfo is not valid"

# The system-wide registration names the component the package installed.
registration=/usr/share/quillon/com-registry/CLSID/{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}/InprocServer32
grep -qxF "$registration" "$work/files" || fail "the package holds no registration"
component=$(head -n1 "$registration")
grep -qxF "$component" "$work/files" || fail "the registration names $component, not the package's"
[[ -f $component ]] || fail "the registered component $component is missing"
step "registered: $component"
# The drivers with libraries of their own are modules beside the component.
for module in drives ipod bluetooth mtp iphone iphone-afc; do
    grep -qxF "$(dirname "$component")/libtessaro-$module.so" "$work/files" ||
        fail "the package holds no libtessaro-$module.so beside the component"
done
# A detection recognises an iPod by this program without loading the iPod's module.
grep -qxF "$(dirname "$component")/tessaro-ipod-recognise" "$work/files" ||
    fail "the package holds no tessaro-ipod-recognise beside the component"

# A headless start as a fresh user (no registration of their own): the
# program opens its window offscreen, and the dynamic loader reports each
# library it loads. Without any registration the same start must not load the
# component, so the load came through the system's registration.
headless_start() {  # <name> <seconds to watch> [environment...]
    local home="$work/home-$1" seconds=$2
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u COM_REGISTRY_PATH \
        HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
        LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$1.ld" "${@:3}" \
        timeout 120 quillon >"$work/$1.out" 2>&1 &
    local pid=$! waited=0
    while ((waited < seconds * 5)); do
        grep -qF "calling init: $component" "$work/$1".ld.* 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || { cat "$work/$1.out" >&2; fail "the headless start ended by itself"; }
        sleep 0.2
        waited=$((waited + 1))
    done
    kill -0 "$pid" 2>/dev/null || { cat "$work/$1.out" >&2; fail "the headless start ended by itself"; }
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cat "$work/$1".ld.* >"$work/$1.log" 2>/dev/null || true
    grep -q "file=.*libqoffscreen.so" "$work/$1.log" || fail "the headless start did not reach Qt"
}
headless_start registered 60
grep -qF "calling init: $component" "$work/registered.log" ||
    fail "the installed program did not load $component through the system's registration"
headless_start unregistered 5 COM_REGISTRY_PATH="$work/empty-registry"
grep -qF "file=$component" "$work/unregistered.log" &&
    fail "the component was loaded without a registration: the check proves nothing"
step "the installed program found the component through the system's registration"
# A start detects nothing, so no driver's libraries are loaded with it.
for library in libgpod libmtp libtessaro-ipod libtessaro-mtp; do
    grep -q "file=.*$library" "$work/registered.log" && fail "the start loaded $library"
done
step "the start loaded no driver's libraries"

# A user's registration whose build is gone: the system's build serves, and the
# start says which registration was passed over.
own="$work/home-fallback/.local/share/quillon/com-registry/CLSID/{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}"
mkdir -p "$own"
echo "$work/removed-build/libtessaro.so" >"$own/InprocServer32"
headless_start fallback 60
grep -qF "calling init: $component" "$work/fallback.log" ||
    fail "a broken user registration did not fall back to the system's"
grep -qF "$work/removed-build/libtessaro.so that your registration" "$work/fallback.out" ||
    { cat "$work/fallback.out" >&2; fail "the fallback was not said"; }
step "a broken user registration falls back to the system's, saying so"

# Without a usable display the installed program says how to run it, and ends
# with 2 rather than aborting inside Qt.
dead=99
while [[ -e /tmp/.X11-unix/X$dead || -e /tmp/.X$dead-lock ]]; do dead=$((dead + 1)); done
for display in "" ":$dead"; do
    code=0
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" quillon >/dev/null \
        2>"$work/nodisplay.err" || code=$?
    [[ $code -eq 2 ]] || fail "with DISPLAY='$display' quillon ended with $code, not 2"
    grep -q "cannot open its window" "$work/nodisplay.err" || fail "with DISPLAY='$display': $(cat "$work/nodisplay.err")"
    grep -q "make run" "$work/nodisplay.err" && fail "the installed program tells the user to run make run"
done
step "without a usable display: exit 2 and how to run it"

step "apt-get remove quillon"
"${root[@]}" apt-get remove -y -qq quillon >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "the package did not remove"; }
installed=""
left=()
while read -r path; do
    if [[ -d $path && ! -L $path ]]; then
        grep -qxF "$path" "$work/dirs-before" || left+=("$path")
    elif [[ -e $path || -L $path ]]; then
        left+=("$path")
    fi
done <"$work/files"
[[ ${#left[@]} -eq 0 ]] || fail "left behind: ${left[*]}"
status=$(dpkg-query -W -f='${db:Status-Status}' quillon 2>/dev/null || echo not-installed)
[[ $status == not-installed ]] || fail "dpkg still knows quillon as '$status'"
step "removed: none of its $(wc -l <"$work/files") paths is left"
