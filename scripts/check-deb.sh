#!/usr/bin/env bash
# check-deb.sh [BUILD_DIR] [--install]: packs a finished build with `cpack -G DEB`, checks the
# package's programs from an unpacked copy, and with --install (root, or sudo) installs it with
# dpkg, checks the installed programs, removes the package and checks that nothing is left.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
install=false
for a in "$@"; do
  case "$a" in
    --install) install=true ;;
    *) build=$a ;;
  esac
done
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

rm -f "$build"/packages/stevanox_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/packages/stevanox_*.deb)
dpkg-deb --field "$deb" Package | grep -qx stevanox || fail "$deb is not the stevanox package"
dpkg-deb -x "$deb" "$work/root"
bash scripts/check-tree.sh "$work/root/usr"
$install || { echo "check-deb: $deb checked unpacked (--install also installs and removes it)"; exit 0; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if dpkg -s stevanox >/dev/null 2>&1; then fail "a stevanox package is installed already; remove it first"; fi
$SUDO dpkg -i "$deb" >/dev/null
bash scripts/check-tree.sh /usr || { $SUDO dpkg -P stevanox >/dev/null; fail "the installed package does not work"; }
files=$(dpkg -L stevanox | grep -E '^/usr/(bin|lib|share)/.+\.' || true)
$SUDO dpkg -r stevanox >/dev/null
# Removed, the package keeps no files; purged, dpkg forgets it.
$SUDO dpkg -P stevanox >/dev/null
if dpkg -s stevanox >/dev/null 2>&1; then fail "dpkg still knows the package after purging it"; fi
for f in /usr/bin/stevanox /usr/bin/svxcard /usr/bin/svxfind /usr/lib/stevanox /usr/share/stevanox $files; do
  [ ! -e "$f" ] || fail "$f is left after removing the package"
done
echo "check-deb: $deb installs, runs and removes cleanly"
