#!/usr/bin/env bash
# check-tree.sh PREFIX: runs the installed programs of PREFIX (bin/, lib/stevanox/,
# share/stevanox/) against the examples and reads the manual page, with a temporary home and no
# serial ports. Used by check-install.sh and check-deb.sh.
set -euo pipefail
prefix=$1
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-tree: $prefix: $*" >&2; exit 1; }
export STEVANOX_HOME=$work/home STEVANOX_PORT_SCAN=

for f in bin/stevanox bin/svxcard bin/svxfind bin/boxsim lib/stevanox/libquib.so lib/stevanox/libfrm.so \
         lib/stevanox/libsvxplat.so share/stevanox/SvxRes/strings.txt share/stevanox/SvxRes/SvxFind.dlg \
         share/stevanox/bitmaps.bin share/man/man1/svxcard.1 share/applications/stevanox.desktop; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for program in stevanox svxcard svxfind; do
  libs=$(ldd "$prefix/bin/$program")
  for lib in libquib.so libfrm.so libsvxplat.so; do
    grep -Eq "$lib => $prefix/(bin/\.\./)?lib/stevanox/$lib " <<<"$libs" || fail "$program does not take $lib from lib/stevanox"
  done
done

"$prefix/bin/svxcard" --version | grep -qx "svxcard [0-9.]*" || fail "svxcard --version"
size=$("$prefix/bin/svxcard" card size --make Brother "$examples/flower.pes") || fail "svxcard card size"
[[ $size == "1 designs, "* ]] || fail "svxcard card size printed: $size"
"$prefix/bin/svxcard" card compile --make Brother -o "$work/card.bin" "$examples/flower.pes" >/dev/null 2>&1 \
  || fail "svxcard card compile"
MANWIDTH=80 man -l "$prefix/share/man/man1/svxcard.1" 2>/dev/null | grep -q "box cmd" \
  || fail "the manual page lists no box commands"
# The finder's dialog comes from the installed resource module; with no port it finds nothing.
set +e
found=$("$prefix/bin/svxfind" </dev/null 2>/dev/null)
status=$?
set -e
[ "$status" = 3 ] && [ "$found" = "No Stevanox(3) found!" ] || fail "svxfind without ports: status $status, '$found'"
echo "check-tree: the programs of $prefix work"
