#!/usr/bin/env bash
# Makes the README's four pictures of the window again (docs/screenshot-{en,ru}.png from the Qt face,
# docs/screenshot-win-{en,ru}.png from the Win32 face under Wine) and records the form design they
# show in docs/screenshots-form.txt; the window tests fail while that differs from the form design
# (a control added since). Run it after any change to the form design (form/FormDesign.cpp).
# usage: scripts/screenshots.sh      (builds what it needs in build/default and build/mingw)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default -j2 --target zel-screenshots zel-sim
[ -f build/mingw/CMakeCache.txt ] || cmake --preset mingw >/dev/null
cmake --build --preset mingw -j2
# the pictures' settings and records stay out of the user's own folders; the simulator's virtual port
# goes where a user's would without a runtime folder (/tmp/zel-ports-<uid>), as the picture shows it
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zel-screenshots.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/config"
env -u XDG_RUNTIME_DIR XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
  build/default/tests/gui/zel-screenshots docs
ZEL_SCREENSHOTS=$root/docs ZEL_SCREENSHOTS_ONLY=1 ZEL_SIM=$root/build/default/sim/zel-sim scripts/wine-tests.sh build/mingw
for f in screenshot-en.png screenshot-ru.png screenshot-win-en.png screenshot-win-ru.png screenshot-win-calibration.png; do
  [ docs/$f -nt "$scratch" ] || { echo "screenshots: docs/$f was not made again" >&2; exit 1; }
done
build/default/tests/gui/zel-screenshots --form-table >docs/screenshots-form.txt
echo "docs/screenshot-*.png and docs/screenshots-form.txt made again: commit them together"
