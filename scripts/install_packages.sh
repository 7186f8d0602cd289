#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
#   install_packages.sh build           what building the program needs, no more
#   install_packages.sh [PACKAGE]...    that and what the tests need, and PACKAGEs
# Needs root (or sudo) only when something is missing.
set -euo pipefail

build=(g++ cmake make pkg-config libncurses-dev)
# The shells run the completions in the tests; bash-completion loads the installed
# one in the package check.
# dosfstools, mtools and fdisk make disk images; python3 and qemu-utils hold locks
# as other programs do.
test=(libgtest-dev groff-base mandoc dpkg-dev libvterm-dev strace clang-format clang-tidy
  bash-completion zsh dosfstools mtools fdisk python3 qemu-utils)
# Without the long lists of packages they recommend, which the checks do not use:
# the package check's linters (hardening-check is in devscripts), and fish.
checkers=(lintian devscripts fish)

if [ "${1:-}" = build ]; then
  shift
  test=()
  checkers=()
fi
packages=("${build[@]}" "${test[@]}" "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
missing_checkers=()
for package in "${checkers[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing_checkers+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_checkers[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]} ${missing_checkers[*]}"
$sudo apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
if [ ${#missing_checkers[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing_checkers[@]}"
fi
