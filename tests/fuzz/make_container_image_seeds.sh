#!/usr/bin/env bash
# Remakes the container image fuzzer's seeds from images that qemu-img makes; each
# seed describes its image as sparse_image.h reads it: the image's size, then its
# sectors that hold anything, within its first 4 MiB and 8000 bytes of seed. Run
# from anywhere; writes tests/fuzz/corpus/container_image/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seeds=$(pwd)/tests/fuzz/corpus/container_image
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

qemu-img create -f raw base.raw 1M >/dev/null
qemu-img create -f qcow2 -o data_file=data.raw -b base.raw -F raw qcow2 >/dev/null
qemu-img create -f qcow2 -o compat=0.10 -b base.raw -F raw qcow2_v2 >/dev/null
qemu-img create -f vmdk s.vmdk 1M >/dev/null
qemu-img create -f vmdk -b s.vmdk -F vmdk vmdk_child >/dev/null
qemu-img create -f vmdk -o subformat=monolithicFlat flat.vmdk 1M >/dev/null
cp flat.vmdk vmdk_descriptor
qemu-img create -f vmdk -o subformat=twoGbMaxExtentSparse two.vmdk 5G >/dev/null
cp two.vmdk vmdk_sparse_extents
# A KDMV header of capacity 0 whose descriptor, at sector 1, QEMU reads as a
# descriptor file.
python3 - <<'PY'
import struct
header = b'KDMV' + struct.pack('<IIQQQQIQQQ', 1, 3, 0, 128, 1, 20, 512, 0, 0, 0)
text = open('flat.vmdk', 'rb').read().replace(b'parentCID=ffffffff', b'parentCID=ffffffff\nparentFileNameHint="p.vmdk"')
open('vmdk_embedded', 'wb').write(header.ljust(512, b'\0') + text.ljust(20 * 512, b'\0'))
PY
qemu-img create -f vpc -o subformat=dynamic vhd 1M >/dev/null
qemu-img create -f vhdx vhdx 1M >/dev/null
qemu-img create -f vdi vdi 1M >/dev/null
# The key benchmark of QEMU 7.2 gives up now and then; it is tried again.
for try in 1 2 3 4 5 6 7 8 9 10; do
  qemu-img create -f luks --object secret,id=s,data=x -o key-secret=s,iter-time=100 luks 1M >/dev/null 2>&1 && break
done

rm -f "$seeds"/*
mkdir -p "$seeds"
python3 - "$seeds" qcow2 qcow2_v2 vmdk_child vmdk_descriptor vmdk_sparse_extents vmdk_embedded vhd vhdx vdi luks <<'PY'
import os, struct, sys
out, names = sys.argv[1], sys.argv[2:]
for name in names:
    data = open(name, 'rb').read(4 << 20)
    size = min(os.path.getsize(name), 0xFFFFFFFF)
    seed = struct.pack('<IB', size, 0)
    for at in range(0, len(data), 512):
        sector = data[at:at + 512].rstrip(b'\0')
        if not sector:
            continue
        if len(seed) + 6 + len(sector) > 8000:
            break
        seed += struct.pack('<IH', at, len(sector)) + sector
    open(os.path.join(out, name), 'wb').write(seed)
PY
ls -l "$seeds"
