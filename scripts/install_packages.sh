#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
#   install_packages.sh build           what building the program needs, no more
#   install_packages.sh [PACKAGE]...    that and what the tests need, and PACKAGEs
# Needs root (or sudo) only when something is missing.
set -euo pipefail

# The program reads the images that only QEMU opens through libnbd.
build=(g++ cmake make pkg-config libncurses-dev libnbd-dev)
# The shells run the completions in the tests; bash-completion loads the installed
# one in the package check.
# dosfstools, mtools and fdisk make disk images; python3 and qemu-utils hold locks
# as other programs do, and qemu-utils' qemu-img and qemu-nbd make and open the
# images that only QEMU reads.
test=(libgtest-dev groff-base mandoc dpkg-dev libvterm-dev strace clang-format clang-tidy
  bash-completion zsh dosfstools mtools fdisk python3 qemu-utils)
# Without the long lists of packages they recommend, which nothing here uses: the
# package check's linters (hardening-check is in devscripts), fish, and
# qemu-system-x86, a running machine that holds an image as a user's would.
bare=(lintian devscripts fish qemu-system-x86)

if [ "${1:-}" = build ]; then
  shift
  test=()
  bare=()
fi
packages=("${build[@]}" "${test[@]}" "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
missing_bare=()
for package in "${bare[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing_bare+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]} ${missing_bare[*]}"
$sudo apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
if [ ${#missing_bare[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing_bare[@]}"
fi
