#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing, without questions.
# usage: scripts/deps.sh build|package|test
#   build: what building the programs needs; package: and what "cpack -G DEB" needs (dpkg-shlibdeps
#   from dpkg-dev, file); test: all that, and what the tests and the packaging check (lintian) need
#   (the sanitizer builds are clang's: its compiler and its sanitizer runtimes; the guest test boots the
#   distribution's kernel in QEMU with a busybox initramfs; the record database's tests run a PostgreSQL
#   server of their own through unixODBC and the PostgreSQL ODBC driver; xmllint from libxml2-utils checks
#   that the SVG pictures of zelctl --plot are well-formed XML)
set -euo pipefail
need=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev nlohmann-json3-dev libcli11-dev unixodbc-dev)
case "${1:-build}" in
  build) ;;
  package) need+=(dpkg-dev file) ;;
  test) need+=(dpkg-dev file desktop-file-utils lintian libgtest-dev libgmock-dev binutils g++-mingw-w64-x86-64 wine64 wine
               xvfb fonts-wine clang libclang-rt-14-dev unixodbc odbc-postgresql postgresql
               qemu-system-x86 linux-image-amd64 busybox-static cpio python3 libxml2-utils) ;;
  *) echo "usage: $0 build|package|test" >&2; exit 2 ;;
esac
missing=()
for p in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
