#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# python3 and qemu-utils are for the tests only: other programs holding locks.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libncurses-dev groff-base mandoc dpkg-dev libvterm-dev strace
  clang-format clang-tidy dosfstools mtools fdisk python3 qemu-utils "$@")
# The package check's linters (hardening-check is in devscripts), without the long
# list of packages they recommend, which the checks do not use.
checkers=(lintian devscripts)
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
