#!/usr/bin/env bash
# Builds the Debian package from a release build, checks its dependencies, installs
# it (or, without root, unpacks it) and runs the installed zaruz on a generated
# target, leaving with ESC; the target must come out unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARUZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/zaruz_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zaruz_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb"); Depends: $depends"
for library in libc6 libtinfo6; do
  case "$depends" in *"$library"*) ;; *) echo "Depends lacks $library"; exit 1 ;; esac
done
# The listing is taken whole first: `grep -q` stops reading at its first match, and
# under pipefail the writer's broken pipe would fail the check on a good package.
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/zaruz$' <<<"$contents" || { echo "no usr/bin/zaruz in the package"; exit 1; }
grep -q './usr/share/man/man1/zaruz.1.gz$' <<<"$contents" || { echo "no man page in the package"; exit 1; }

installed=""
if [ "$(id -u)" -eq 0 ] && ! dpkg -s zaruz >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  installed=yes
  program=/usr/bin/zaruz
else
  root=$(mktemp -d)
  dpkg-deb -x "$deb" "$root"
  program=$root/usr/bin/zaruz
fi

work=$(mktemp -d)
"$build"/tools/make_vz_exe "$work/vz.exe"
cp "$work/vz.exe" "$work/original"
status=0
# Keys typed before the menu shows are discarded, so ESC comes a moment later; the
# pipe then stays open, since its end would reach the program right after the ESC.
(sleep 1; printf '\033'; sleep 3) | (cd "$work" && TERM=xterm-256color timeout 20 script -qefc "stty rows 25 cols 80; exec $program" /dev/null) \
  >"$work/screen" 2>&1 || status=$?
[ -n "$installed" ] && dpkg -r zaruz >/dev/null
if [ "$status" -ne 0 ]; then
  echo "the installed zaruz ended with status $status"
  exit 1
fi
grep -q 'CHOICE OF OPTIONS COMPLETED' "$work/screen" || { echo "no closing screen"; exit 1; }
cmp "$work/vz.exe" "$work/original"
echo "installed package ran on the demo target and left it unchanged"
rm -rf "$work"
