#!/usr/bin/env bash
# Builds a release zaruz (no sanitizers) with the benchmark in build/bench, makes a
# demo "vz.exe" with our own generator, and prints the benchmark's table: the real
# zaruz in an 80 x 25 pty next to dialog and whiptail; then the table of a qcow2
# image beside its raw image and qemu-io (bench/qemu_images.py). Extra arguments
# go to the benchmark (such as --runs 20); --runs goes to both.
set -euo pipefail
cd "$(dirname "$0")/.."

# kitty-terminfo: the xterm-kitty row. The images need the test packages' dosfstools,
# mtools, fdisk, qemu-utils, python3 and strace.
bash scripts/install_packages.sh dialog whiptail kitty-terminfo
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARUZ_SANITIZE=OFF -DZARUZ_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zaruz zaruz_alloc_count zaruz_bench make_vz_exe >/dev/null
demo="$build/demo"
mkdir -p "$demo"
"$build/tools/make_vz_exe" "$demo/vz.exe"

# The disk images with that vz.exe inside (made once, kept in the demo folder): a
# 1.44 MB floppy, and a sparse 2 GiB FAT32 volume with 10000 files in 200 folders
# besides VZ\VZ.EXE, so that the search walks them all.
export MTOOLS_SKIP_CHECK=1
if [ ! -f "$demo/floppy.img" ]; then
  rm -f "$demo/floppy.img.new"
  mkfs.fat -C "$demo/floppy.img.new" 1440 >/dev/null
  mmd -i "$demo/floppy.img.new" ::VZ
  mcopy -i "$demo/floppy.img.new" "$demo/vz.exe" ::VZ/VZ.EXE
  mv "$demo/floppy.img.new" "$demo/floppy.img"
fi
if [ ! -f "$demo/fat32.img" ]; then
  echo "making a 2 GiB FAT32 image with 10000 files in 200 folders" >&2
  image="$demo/fat32.img.new"
  files=$(mktemp -d)
  rm -f "$image"
  truncate -s 2G "$image"
  mkfs.fat -F 32 "$image" >/dev/null
  for i in $(seq -w 1 50); do echo "file $i" >"$files/F$i.TXT"; done
  mmd -i "$image" $(for d in $(seq -w 1 200); do echo "::D$d"; done)
  for d in $(seq -w 1 200); do mcopy -i "$image" "$files"/*.TXT "::D$d/"; done
  mmd -i "$image" ::VZ
  mcopy -i "$image" "$demo/vz.exe" ::VZ/VZ.EXE
  rm -rf "$files"
  mv "$image" "$demo/fat32.img"
fi
# A hostile image: a sparse 2 GiB FAT32 volume of 512-byte clusters whose VZ.EXE
# chain runs on through every cluster after its first, each link to another FAT
# sector. The refusal must not depend on the volume's size.
if [ ! -f "$demo/hopping.img" ]; then
  image="$demo/hopping.img.new"
  rm -f "$image"
  truncate -s 2G "$image"
  mkfs.fat -F 32 -s 1 "$image" >/dev/null
  mmd -i "$image" ::VZ
  mcopy -i "$image" "$demo/vz.exe" ::VZ/VZ.EXE
  first=$(mshowfat -i "$image" ::VZ/VZ.EXE | sed 's/.*<\([0-9]*\).*/\1/')
  python3 - "$image" "$first" <<'PY'
import math, struct, sys
path, first = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as image:
    boot = image.read(512)
    sector, reserved, fats = struct.unpack_from("<H", boot, 11)[0], struct.unpack_from("<H", boot, 14)[0], boot[16]
    fat_sectors, total = struct.unpack_from("<I", boot, 36)[0], struct.unpack_from("<I", boot, 32)[0]
    clusters = (total - reserved - fats * fat_sectors) // boot[13]
    last = clusters + 1
    count = last - first + 1
    stride = next(s for s in range(129, count) if math.gcd(s, count) == 1)
    image.seek(reserved * sector)
    fat = bytearray(image.read(fat_sectors * sector))
    for i in range(count):
        here, there = first + i * stride % count, first + (i + 1) * stride % count
        struct.pack_into("<I", fat, here * 4, there if i + 1 < count else 0x0FFFFFFF)
    for copy in range(fats):
        image.seek((reserved + copy * fat_sectors) * sector)
        image.write(fat)
PY
  mv "$image" "$demo/hopping.img"
fi
start=$(date +%s%N)
status=0
"$build/src/zaruz" --set novice-menu=no "$demo/hopping.img" 2>/dev/null || status=$?
end=$(date +%s%N)
printf 'hostile image, a chain through all 4 M clusters of 2 GiB: refused (status %d) in %d ms\n' \
  "$status" $(((end - start) / 1000000))

# A 2 GiB disk with one FAT32 partition, holding the same 10000 files in 200 folders
# and VZ\VZ.EXE, as a raw image and as the qcow2 that qemu-img makes of it. The
# folders are made on the local disk first, so that one mcopy copies them all.
if [ ! -f "$demo/dos.img" ]; then
  echo "making a 2 GiB disk image with a FAT32 partition, and its qcow2" >&2
  image="$demo/dos.img.new"
  files=$(mktemp -d)
  rm -f "$image" "$demo/dos.qcow2"
  truncate -s 2G "$image"
  printf 'label: dos\nstart=2048, type=c\n' | sfdisk -q "$image"
  mkfs.fat -F 32 --offset 2048 "$image" $((2 * 1024 * 1024 - 1024)) >/dev/null
  for d in $(seq -w 1 200); do
    mkdir "$files/D$d"
    for f in $(seq -w 1 50); do echo "file $d $f" >"$files/D$d/F$f.TXT"; done
  done
  mkdir "$files/VZ"
  cp "$demo/vz.exe" "$files/VZ/VZ.EXE"
  mcopy -s -i "$image@@1M" "$files"/* ::
  rm -rf "$files"
  mv "$image" "$demo/dos.img"
fi
if [ ! -f "$demo/dos.qcow2" ]; then
  qemu-img convert -O qcow2 "$demo/dos.img" "$demo/dos.qcow2.new"
  mv "$demo/dos.qcow2.new" "$demo/dos.qcow2"
fi

"$build/bench/zaruz_bench" --demo "$demo" --zaruz "$build/src/zaruz" \
  --shim "$build/bench/libzaruz_alloc_count.so" --dialog "$(command -v dialog)" --whiptail "$(command -v whiptail)" "$@"

runs=()
while [ $# -gt 1 ]; do
  if [ "$1" = --runs ]; then runs=(--runs "$2"); fi
  shift
done
python3 bench/qemu_images.py --zaruz "$build/src/zaruz" --demo "$demo" "${runs[@]}"
