#!/usr/bin/env bash
# Runs the Windows test programs (tests/win, cross-compiled with mingw-w64) under Wine: zel-wintest
# against simulated clock devices on the Linux side, each simulator's pseudo-terminal a COM port
# through a link in the Wine prefix's dosdevices folder, and zel-manifest-probe, which carries
# zel-setup's application manifest. Ends with "N passed, M failed"; non-zero exit on any failure.
# usage: scripts/wine-tests.sh <mingw build dir>        (ZEL_SIM=<zel-sim program> to choose the simulator)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <mingw build dir>" >&2; exit 2; }
build=$(cd "$1" && pwd)
exe=$build/tests/win/zel-wintest.exe
probe=$build/tests/win/zel-manifest-probe.exe
for f in "$exe" "$probe"; do
  [ -f "$f" ] || { echo "wine-tests: no $f (build the mingw preset first)" >&2; exit 1; }
done
if ! command -v wine >/dev/null; then
  echo "wine-tests: skipped: wine is not installed"
  exit 0
fi

# one run at a time per build folder: the COM links and the registry key are shared
exec 9>"$build/.wine-tests.lock"
flock 9

t0=$SECONDS
now() { echo $((SECONDS - t0)); }

# the simulator runs on the Linux side: the one ./test has just built, else a fresh build of it alone
sim=${ZEL_SIM:-}
if [ -z "$sim" ]; then
  for candidate in "$root/build/asan/sim/zel-sim" "$root/build/default/sim/zel-sim"; do
    [ -x "$candidate" ] && { sim=$candidate; break; }
  done
fi
if [ -z "$sim" ]; then
  echo "== building zel-sim (default preset)"
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default --target zel-sim)
  sim=$root/build/default/sim/zel-sim
fi

# the prefix stays between runs: creating it is the slow part
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer on first start
unset DISPLAY WAYLAND_DISPLAY                # console programs only
if [ ! -f "$WINEPREFIX/.zel-ready" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  start=$SECONDS
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zel-ready"
  echo "   wineboot -i took $((SECONDS - start)) s"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-wine.XXXXXX")
pids=()
links=()
cleanup() {
  local pid link
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for link in "${links[@]}"; do rm -f "$link"; done
  wineserver -k 2>/dev/null || true   # this prefix's server only
  if [ "${keep:-0}" = 1 ]; then echo "wine-tests: files of this run kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# start_sim NAME COMn [zel-sim options]: a simulator whose pseudo-terminal is COMn in Wine
start_sim() {
  local name=$1 com=$2 pty="" i
  shift 2
  "$sim" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  eval "pid_$name=$!"
  for i in $(seq 100); do
    pty=$(head -n 1 "$work/$name.out" 2>/dev/null || true)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  [ -n "$pty" ] || { echo "wine-tests: zel-sim $* did not start:" >&2; cat "$work/$name.err" >&2; exit 1; }
  local link=$WINEPREFIX/dosdevices/${com,,}
  ln -sfn "$pty" "$link"
  links+=("$link")
  echo "   $com -> $pty: zel-sim $*"
}

# a Linux path as Wine's Z: drive shows it
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

echo "== simulators"
clock_offset=2.5
start_sim plain COM7
start_sim paced COM8 --baud 300
start_sim clock COM11 --offset "$clock_offset" --log
start_sim flash COM12 --flash-out "$work/flash.bin"

# a random image of 5000 bytes at address 0 as a real HEX file: 40 pages of the default 128 bytes
head -c 5000 /dev/urandom >"$work/image.bin"
objcopy -I binary -O ihex "$work/image.bin" "$work/image.hex"

passed=0
failed=0
# run_checks LABEL PROGRAM [env assignments --] [options]: runs a check program, adds up its closing line
run_checks() {
  local label=$1 program=$2 start=$SECONDS rc=0 envs=()
  shift 2
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  [ "${1:-}" != -- ] || shift
  echo "== $label"
  env "${envs[@]}" timeout 120 wine "$program" "$@" 2>"$work/wine-$label.err" | tr -d '\r' | tee "$work/report-$label.txt" || rc=$?
  local counts
  counts=$(tail -n 1 "$work/report-$label.txt" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p')
  if [ -z "$counts" ]; then
    echo "FAIL  $label: the program ended without its closing line (exit $rc)"
    sed 's/^/      /' "$work/wine-$label.err" | tail -n 20
    failed=$((failed + 1))
  else
    passed=$((passed + ${counts% *}))
    failed=$((failed + ${counts#* }))
    if [ "$rc" -ne 0 ] && [ "${counts#* }" = 0 ]; then
      echo "FAIL  $label: exit code $rc"
      failed=$((failed + 1))
    fi
  fi
  echo "   ($label: $((SECONDS - start)) s)"
}

run_checks windows "$exe" \
  --port COM7 --paced-port COM8 \
  --clock-port COM11 --clock-offset "$clock_offset" --clock-log "$(winpath "$work/clock.err")" \
  --flash-port COM12 --hex "$(winpath "$work/image.hex")"

# the same error texts once more in a Russian user locale: non-ASCII text must arrive as UTF-8
run_checks russian-locale "$exe" LC_ALL=ru_RU.UTF-8 -- \
  --only ComPort.OpenFailureCarriesTheSystemText,Device.OpenPortReportsTheSystemText --expect-non-ascii-errors

# zel-setup's application manifest as the system reads it
run_checks manifest "$probe"

# what reached the simulated flash: the image, then erased (0xFF) bytes to the end of the memory
echo "== flash memory of the simulator"
kill -TERM "$pid_flash"
wait "$pid_flash" || true
if [ ! -f "$work/flash.bin" ]; then
  echo "FAIL  Flash.MemoryHoldsTheImage: the simulator wrote no flash dump"
  failed=$((failed + 1))
else
  size=$(stat -c %s "$work/flash.bin")
  { cat "$work/image.bin"; head -c $((size - 5000)) /dev/zero | tr '\0' '\377'; } >"$work/expected.bin"
  if cmp -s "$work/flash.bin" "$work/expected.bin"; then
    echo "ok    Flash.MemoryHoldsTheImage ($size bytes)"
    passed=$((passed + 1))
  else
    echo "FAIL  Flash.MemoryHoldsTheImage: $(cmp "$work/flash.bin" "$work/expected.bin" 2>&1 | head -n 1)"
    failed=$((failed + 1))
  fi
fi

[ "$failed" -eq 0 ] || keep=1
echo "Windows checks under Wine took $(now) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
