#!/usr/bin/env bash
# Remakes the disk image fuzzer's seeds from images that mkfs.fat, sfdisk and mtools
# make around the generator's vz.exe; each seed holds only the bytes the reader
# reads. Run from anywhere; writes tests/fuzz/corpus/disk_image/.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install_packages.sh clang libclang-rt-14-dev
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARUZ_BUILD_TESTS=OFF -DZARUZ_FUZZ=ON -DZARUZ_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 --target disk_image_seeds make_vz_exe
seeds=$(pwd)/tests/fuzz/corpus/disk_image
tool=$(pwd)/$build/tests/fuzz/disk_image_seeds
make_vz_exe=$(pwd)/$build/tools/make_vz_exe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export MTOOLS_SKIP_CHECK=1
"$make_vz_exe" vz.exe
head -c 1500 vz.exe >small.exe

mkfs.fat -C floppy.img 1440 >/dev/null
mmd -i floppy.img ::VZ
mcopy -i floppy.img vz.exe ::VZ/VZ.EXE

# A superfloppy with a fixed VHD footer: the cookie and the disk type 2.
mkfs.fat -C -F 16 fixed.vhd 16384 >/dev/null
mcopy -i fixed.vhd small.exe ::VZ.EXE
{ printf 'conectix'; head -c 52 /dev/zero; printf '\0\0\0\2'; head -c 448 /dev/zero; } >>fixed.vhd

truncate -s 64M disk.img
printf 'label: dos\nstart=2048, size=16384, type=6\nstart=18432, size=20480, type=5\nstart=38912, size=86016, type=c\nstart=124928, size=6144, type=83\nstart=20480, size=16384, type=6\n' |
  sfdisk -q disk.img
mkfs.fat -F 16 -s 1 --offset 2048 disk.img 8192 >/dev/null 2>&1
mkfs.fat -F 16 -s 1 --offset 20480 disk.img 8192 >/dev/null 2>&1
mkfs.fat -F 32 -s 1 --offset 38912 disk.img 43008 >/dev/null 2>&1
mmd -i disk.img@@$((20480 * 512)) ::VZ
mcopy -i disk.img@@$((20480 * 512)) small.exe ::VZ/VZ.EXE
mmd -i disk.img@@$((38912 * 512)) ::OLD
mcopy -i disk.img@@$((38912 * 512)) small.exe ::OLD/vz.exe

# Files of one cluster fill the drive; every other one goes; the file takes holes.
mkfs.fat -C -s 4 fragmented.img 100 >/dev/null
mkdir fill
for i in $(seq -w 1 60); do head -c 2000 /dev/zero >fill/F$i; done
mcopy -i fragmented.img fill/* :: 2>/dev/null || true
mdel -i fragmented.img $(for i in $(seq -w 1 2 60); do echo ::F$i; done) 2>/dev/null || true
mcopy -i fragmented.img vz.exe ::VZ.EXE

rm -f "$seeds"/*
"$tool" "$seeds" floppy.img fixed.vhd disk.img fragmented.img
