#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing:
# with apt-get as root, with `sudo -n` otherwise, and when neither can, says
# which packages to install and stops.
set -euo pipefail

missing=()
for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
apt_get=(apt-get -o DPkg::Lock::Timeout=300)
if [[ $(id -u) -eq 0 ]]; then
    runner=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    runner=(sudo -n)
else
    echo "Cannot install packages: not root and sudo needs a password." >&2
    echo "Run:  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${runner[@]}" "${apt_get[@]}" update -qq
"${runner[@]}" "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
