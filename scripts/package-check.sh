#!/usr/bin/env bash
# Checks what an already-built tree installs and packs, without building anything: "cmake --install"
# into a temporary prefix (the programs, desktop entry, icons, man pages, completion, the marker of an
# installed program and nothing else), then "cpack -G DEB" and the package's fields and contents.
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
          share/applications/zel-setup.desktop share/icons/hicolor/scalable/apps/zel-setup.svg)
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${s}x$s/apps/zel-setup.png")
done
for page in zel-setup.1 zelctl.1 zel-sim.1; do
  if [ -f "$root/docs/man/$page" ]; then expected+=("share/man/man1/$page"); fi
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

echo "package-check: $((SECONDS - t0)) s"
[ $failed -eq 0 ] || { echo "package-check: some checks failed" >&2; exit 1; }
