#!/usr/bin/env bash
# Checks what an already-built tree installs and packs, without building anything: "cmake --install"
# into a temporary prefix (the programs, desktop entry, icons, compressed man pages, completion, copyright
# and changelog, lintian overrides, the marker of an installed program and nothing else), then
# "cpack -G DEB", the package's fields and contents, and lintian, which must report no error or warning.
# usage: scripts/package-check.sh <build dir>          (called by ./test with build/asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
build=$(cd "$1" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zel-package-check.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
t0=$SECONDS
failed=0
check() {  # check "what" command...: prints the outcome, remembers a failure and goes on
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    failed=1
  fi
}
run() {  # runs a step quietly, showing its output only when it fails
  if ! "$@" >"$tmp/step.log" 2>&1; then
    cat "$tmp/step.log"
    echo "package-check: failed: $*" >&2
    exit 1
  fi
}

echo "== cmake --install $1 --prefix <temporary folder>"
prefix=$tmp/prefix
run cmake --install "$build" --prefix "$prefix"
expected=(bin/zel-setup bin/zelctl bin/zel-sim share/zel-setup/installed
          share/applications/zel-setup.desktop share/icons/hicolor/scalable/apps/zel-setup.svg
          share/doc/zel-setup/copyright share/doc/zel-setup/changelog.Debian.gz share/lintian/overrides/zel-setup)
gzipped=(share/doc/zel-setup/changelog.Debian.gz)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${s}x$s/apps/zel-setup.png")
done
for page in zel-setup.1 zelctl.1 zel-sim.1; do
  if [ -f "$root/docs/man/$page" ]; then
    expected+=("share/man/man1/$page.gz")
    gzipped+=("share/man/man1/$page.gz")
  fi
done
if [ -f "$root/packaging/zelctl.bash" ]; then expected+=(share/bash-completion/completions/zelctl); fi
missing=()
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || missing+=("$f")
done
check "${#expected[@]} files installed${missing[*]:+, missing: ${missing[*]}}" test ${#missing[@]} -eq 0
extra=$(comm -13 <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort))
check "nothing else installed${extra:+: $(echo $extra)}" test -z "$extra"
check "bin/zel-setup, bin/zelctl, bin/zel-sim are executable" \
  test -x "$prefix/bin/zel-setup" -a -x "$prefix/bin/zelctl" -a -x "$prefix/bin/zel-sim"
desktop=$prefix/share/applications/zel-setup.desktop
if command -v desktop-file-validate >/dev/null; then
  check "desktop-file-validate zel-setup.desktop" desktop-file-validate "$desktop"
else
  echo "  skipped: desktop-file-validate (desktop-file-utils is not installed)"
fi
check "the desktop entry: Exec=zel-setup, Icon=zel-setup, Name and Comment also in Russian" \
  bash -c 'grep -qx "Exec=zel-setup" "$1" && grep -qx "Icon=zel-setup" "$1" &&
           grep -q "^Name\[ru\]=" "$1" && grep -q "^Comment\[ru\]=" "$1"' _ "$desktop"
badpng=()
for s in "${sizes[@]}"; do
  file -b "$prefix/share/icons/hicolor/${s}x$s/apps/zel-setup.png" | grep -q "PNG image data, $s x $s," ||
    badpng+=("$s")
done
check "icon PNGs have the sizes of their folders${badpng[*]:+ (not: ${badpng[*]})}" test ${#badpng[@]} -eq 0
# gzip -9n: best compression, and no file name or time stamp inside (file(1) would show "was" and "last modified")
badgz=()
for f in "${gzipped[@]}"; do
  [ -f "$prefix/$f" ] || continue
  info=$(file -b "$prefix/$f")
  if [[ $info != *"gzip compressed data, max compression"* || $info == *"was \""* || $info == *"last modified"* ]] ||
     ! gzip -t "$prefix/$f"; then
    badgz+=("$f")
  fi
done
check "man pages and changelog compressed with gzip -9n${badgz[*]:+ (not: ${badgz[*]})}" test ${#badgz[@]} -eq 0
check "the copyright file is machine-readable (DEP-5) and names its license" \
  bash -c 'head -n 1 "$1" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
           grep -q "^License: " "$1"' _ "$prefix/share/doc/zel-setup/copyright"
# the program looks for the marker by a path of its own: it must be the one the install rules use
check "bin/zel-setup looks for share/zel-setup/installed" grep -aq 'share/zel-setup/installed' "$prefix/bin/zel-setup"

echo "== cpack -G DEB (in $1)"
run cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb"
debs=("$tmp"/deb/*.deb)
[ -f "${debs[0]}" ] || { echo "package-check: cpack made no .deb" >&2; exit 1; }
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }
echo "  $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
depends=$(field Depends)
echo "  Depends: $depends"
check "Depends names libqt6widgets6 (found by dpkg-shlibdeps)" grep -q 'libqt6widgets6' <<<"$depends"
check "Package zel-setup, Section electronics, Maintainer and Description set" \
  test "$(field Package)" = zel-setup -a "$(field Section)" = electronics -a -n "$(field Maintainer)" \
  -a -n "$(field Description)"
contents=$(dpkg-deb -c "$deb")
check "the package holds /usr/bin/zel-setup and /usr/share/zel-setup/installed" \
  bash -c 'grep -q " \./usr/bin/zel-setup$" <<<"$1" && grep -q " \./usr/share/zel-setup/installed$" <<<"$1"' _ \
  "$contents"
check "the package's files belong to root" bash -c '! grep -v " root/root " <<<"$1" | grep -q .' _ "$contents"
zcat "$prefix/share/doc/zel-setup/changelog.Debian.gz" >"$tmp/changelog" 2>/dev/null || true
logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>/dev/null || true)
check "the changelog's last entry is this version, $(field Version) (changelog: ${logged:-unreadable})" \
  test "$logged" = "$(field Version)"

if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian_rc=0
  lintian --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>&1 || lintian_rc=$?
  # (lintian tells root that it should not run as root; that line is no finding)
  grep -v "running with root privileges" "$tmp/lintian.txt" | sed 's/^/  /' || true
  check "lintian reports no error or warning (exit $lintian_rc)" \
    bash -c '[ "$2" -eq 0 ] && ! grep -q "^[EW]: " "$1"' _ "$tmp/lintian.txt" "$lintian_rc"
else
  echo "  skipped: lintian (not installed)"
fi

echo "package-check: $((SECONDS - t0)) s"
[ $failed -eq 0 ] || { echo "package-check: some checks failed" >&2; exit 1; }
