#!/usr/bin/env bash
# Builds the Debian package from a release build twice, in two build folders, and
# requires the two to be byte for byte the same; checks it with lintian (no error,
# no warning), its dependencies and contents; installs it (or, without root,
# unpacks it), checks the installed binary with hardening-check and runs it on a
# generated target, leaving with ESC; the target must come out unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every file in the package gets this time; one value for both builds, even if a
# commit lands between them.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH

build_package() {
  local build=$1
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARUZ_BUILD_TESTS=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
  rm -f "$build"/zaruz_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
}

build=build/package
build_package "$build"
deb=$(ls "$build"/zaruz_*.deb)
# The second build starts from nothing, so that nothing is shared between the two.
second=build/package2
rm -rf "$second"
build_package "$second"
second_deb=$(ls "$second"/zaruz_*.deb)
sha256sum "$deb" "$second_deb"
if ! cmp -s "$deb" "$second_deb"; then
  echo "the two builds of the package differ"
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$second_deb") || true
  cmp -l "$build/src/zaruz" "$second/src/zaruz" | head -n 5 || true
  exit 1
fi
echo "the two builds of the package are identical"

# The README installs with `sudo cmake --install` and removes by the manifest that
# this writes into the build folder: a package made there afterwards must leave the
# manifest as it was, and one made as root must leave it the build folder owner's.
staging=$(mktemp -d)
DESTDIR=$staging cmake --install "$build" >/dev/null
listed=$(cat "$build/install_manifest.txt")
case "$listed" in /usr/local/bin/zaruz*) ;; *) echo "the manifest does not list the install: $listed"; exit 1 ;; esac
(cd "$build" && cpack -G DEB >/dev/null)
cmp -s "$deb" "$second_deb" || { echo "a package made after an install differs"; exit 1; }
[ "$(cat "$build/install_manifest.txt")" = "$listed" ] || { echo "cpack replaced the install's manifest"; exit 1; }
if [ "$(id -u)" -eq 0 ]; then
  owner=$(stat -c %u:%g "$build")
  chown 65534:65534 "$build"
  DESTDIR=$staging cmake --install "$build" >/dev/null
  manifest_owner=$(stat -c %u:%g "$build/install_manifest.txt")
  chown "$owner" "$build" "$build/install_manifest.txt"
  [ "$manifest_owner" = 65534:65534 ] || { echo "an install as root made the manifest $manifest_owner's"; exit 1; }
fi
rm -rf "$staging"
echo "the install's manifest stays its own and the build folder owner's"

# lintian warns on stderr that it runs as root; that is no finding about the package.
status=0
findings=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || status=$?
findings=$(grep -v '^running with root privileges is not recommended!$' <<<"$findings" || true)
echo "lintian: ${findings:-no findings}"
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' <<<"$findings"; then
  echo "lintian reports an error or a warning"
  exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "package: $(basename "$deb"); Depends: $depends; Recommends: $recommends"
for library in libc6 libtinfo6 libnbd0; do
  case ", $depends," in *", $library"[\ ,]*) ;; *) echo "Depends lacks $library"; exit 1 ;; esac
done
if [ "$(grep -o 'libnbd0' <<<"$depends" | wc -l)" -ne 1 ]; then
  echo "Depends names libnbd0 more than once: $depends"
  exit 1
fi
case ", $recommends," in *", qemu-utils"[\ ,]*) ;; *) echo "Recommends lacks qemu-utils: $recommends"; exit 1 ;; esac
# The program needs nothing of the C++ runtime; a stray library call that throws
# (a range check, a guarded static) would bring it in.
case "$depends" in *libstdc++*|*libgcc*) echo "Depends has the C++ runtime: $depends"; exit 1 ;; esac
# The listing is taken whole first: `grep -q` stops reading at its first match, and
# under pipefail the writer's broken pipe would fail the check on a good package.
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/zaruz usr/share/man/man1/zaruz.1.gz usr/share/doc/zaruz/copyright \
            usr/share/doc/zaruz/changelog.gz usr/share/bash-completion/completions/zaruz \
            usr/share/zsh/vendor-completions/_zaruz usr/share/fish/vendor_completions.d/zaruz.fish; do
  grep -q "\./$file\$" <<<"$contents" || { echo "no $file in the package"; exit 1; }
done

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
remove_package() { if [ -n "$installed" ]; then dpkg -r zaruz >/dev/null; installed=""; fi; }
trap remove_package EXIT

# bash-completion finds the package's completion by the command's name, as on the
# first TAB after "zaruz" (the newer loader is _comp_load, the older one
# __load_completion), and it registers its function.
share=$(dirname "$(dirname "$program")")/share
loaded=$(XDG_DATA_DIRS=$share bash --norc --noprofile -c '
  source /usr/share/bash-completion/bash_completion
  if declare -F _comp_load >/dev/null; then _comp_load zaruz; else __load_completion zaruz; fi
  complete -p zaruz' 2>&1) || true
case "$loaded" in
  *" -F _zaruz zaruz") echo "bash-completion loads the completion: $loaded" ;;
  *) echo "bash-completion does not load the completion from $share: $loaded"; exit 1 ;;
esac

sections=$(readelf -S --wide "$program")
if grep -qE ' \.(symtab|debug_info|comment) ' <<<"$sections"; then
  echo "$program is not stripped of its symbols, debug information and .comment"
  exit 1
fi

# Two lines may fail for reasons outside the program, and only then:
# - control flow integrity needs every object linked in to be marked for it, the C
#   library's startup files among them; where those are not (or the target is not
#   x86), no program built here can have it;
# - fortified functions show only where a call keeps a run-time check; a program
#   whose buffer sizes the compiler either proves or cannot know has none to show,
#   so every compile command of the build must then carry the fortification.
ignored=()
startup=$(c++ -print-file-name=Scrt1.o)
if ! readelf -n "$startup" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  ignored+=(--nocfprotection)
  echo "hardening-check: control flow integrity not required: $startup is not marked for it"
fi
commands=$(grep -c '"command":' "$build/compile_commands.json")
fortified=$(grep -c '"command":.* -D_FORTIFY_SOURCE=[23] ' "$build/compile_commands.json" || true)
if [ "$commands" -gt 0 ] && [ "$fortified" -eq "$commands" ]; then
  ignored+=(--nofortify)
  echo "hardening-check: fortified functions not required: all $commands compile commands have -D_FORTIFY_SOURCE"
fi
hardening-check "${ignored[@]}" "$program" || { echo "hardening-check fails on $program"; exit 1; }

work=$(mktemp -d)
"$build"/tools/make_vz_exe "$work/vz.exe"
cp "$work/vz.exe" "$work/original"
status=0
# Keys typed before the menu shows are discarded, so ESC comes a moment later; the
# pipe then stays open, since its end would reach the program right after the ESC.
(sleep 1; printf '\033'; sleep 3) | (cd "$work" && TERM=xterm-256color timeout 20 script -qefc "stty rows 25 cols 80; exec $program" /dev/null) \
  >"$work/screen" 2>&1 || status=$?
remove_package
if [ "$status" -ne 0 ]; then
  echo "the installed zaruz ended with status $status"
  exit 1
fi
grep -q 'CHOICE OF OPTIONS COMPLETED' "$work/screen" || { echo "no closing screen"; exit 1; }
cmp "$work/vz.exe" "$work/original"
echo "installed package ran on the demo target and left it unchanged"
rm -rf "$work"
