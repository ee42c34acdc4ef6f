#!/usr/bin/env bash
# Makes the zip a Windows user gets, zel-setup-<version>-win64.zip (zel-setup.exe, zelctl.exe and a
# short readme), with the mingw-w64 cross build; prints its path. Needs nothing but the build's own
# packages: CMake packs the zip itself.   usage: scripts/win-zip.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target zip >&2
ls -1 "$PWD"/build/mingw/zel-setup-*-win64.zip | tail -n 1
