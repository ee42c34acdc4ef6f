#!/usr/bin/env bash
# Runs the Windows programs of the mingw-w64 cross build under Wine, against simulated clock devices
# on the Linux side (each simulator's pseudo-terminal a COM port through a link in the Wine prefix's
# dosdevices folder):
#  - zel-setup.exe and zelctl.exe need no DLL that a clean Windows lacks (objdump -p);
#  - zel-wintest (the core's Windows code) and zel-manifest-probe (zel-setup's manifest);
#  - the programs as the zip hands them out, unpacked into a folder with a Cyrillic name:
#    the real zel-setup.exe window driven by zel-window-test through window messages, on a virtual
#    X display (Xvfb), and zelctl.exe from the shell and on a console (zel-console-test), recording into
#    PostgreSQL through Wine's ODBC (scripts/postgres-test.sh);
#  - each simulated flash memory against the image written to it.
# Ends with "N passed, M failed"; non-zero exit on any failure.
# usage: scripts/wine-tests.sh <mingw build dir>        (ZEL_SIM=<zel-sim program> to choose the simulator;
#        ZEL_SCREENSHOTS=<folder>: also take the README's pictures of the window, screenshot-win-{en,ru,calibration}.png;
#        ZEL_SCREENSHOTS_ONLY=1 with it: only those, no checks (scripts/screenshots.sh))
#        scripts/wine-tests.sh --prefix-only <mingw build dir>: only create the Wine prefix, when it is not
#        there yet (./test does, while the programs are still compiling)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix_only=0
if [ "${1:-}" = --prefix-only ]; then
  prefix_only=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--prefix-only] <mingw build dir>" >&2; exit 2; }
if [ "$prefix_only" = 1 ]; then
  command -v wine >/dev/null || exit 0
  mkdir -p "$1"
fi
build=$(cd "$1" && pwd)
exe=$build/tests/win/zel-wintest.exe
probe=$build/tests/win/zel-manifest-probe.exe
driver=$build/tests/win/zel-window-test.exe
console=$build/tests/win/zel-console-test.exe
passed=0
failed=0
pass() { echo "ok    $1"; passed=$((passed + 1)); }
fail() { echo "FAIL  $1"; failed=$((failed + 1)); }

if [ "$prefix_only" = 0 ]; then
  for f in "$exe" "$probe" "$driver" "$console" "$build/win/zel-setup.exe" "$build/cli/zelctl.exe"; do
    [ -f "$f" ] || { echo "wine-tests: no $f (build the mingw preset first)" >&2; exit 1; }
  done

  # Each program handed out is one file: it may import only DLLs that every Windows 10 has (odbc32.dll among
  # them: the record database)
  echo "== system DLLs only"
  system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll odbc32.dll ole32.dll oleaut32.dll
    setupapi.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll ws2_32.dll "
  for program in "$build/win/zel-setup.exe" "$build/cli/zelctl.exe"; do
    name=$(basename "$program")
    dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    others=""
    for dll in $dlls; do
      [[ $system_dlls == *" $dll "* ]] || others+=" $dll"
    done
    if [ -z "$dlls" ]; then
      fail "Pe.$name.SystemDllsOnly: objdump lists no DLL at all"
    elif [ -n "$others" ]; then
      fail "Pe.$name.SystemDllsOnly: needs$others"
    else
      pass "Pe.$name.SystemDllsOnly ($(echo $dlls))"
    fi
  done
fi

if ! command -v wine >/dev/null; then
  echo "wine-tests: skipped: wine is not installed"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# one run at a time per build folder: the COM links and the registry key are shared
exec 9>"$build/.wine-tests.lock"
flock 9

t0=$SECONDS
now() { echo $((SECONDS - t0)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-wine.XXXXXX")
pids=()
links=()
xvfb_pid=""
cleanup() {
  local pid link
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for link in "${links[@]}"; do rm -f "$link"; done
  wineserver -k 2>/dev/null || true   # this prefix's server only
  [ -d "$work/postgres" ] && scripts/postgres-test.sh stop "$work/postgres" >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ "${keep:-0}" = 1 ]; then echo "wine-tests: files of this run kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Windows need an X display: a virtual one of our own, whatever the caller's is
unset DISPLAY WAYLAND_DISPLAY
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp 8>"$work/display" 2>"$work/xvfb.err" &
  xvfb_pid=$!
  for i in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  if [ -s "$work/display" ]; then
    export DISPLAY=:$(head -n 1 "$work/display")
  else
    echo "wine-tests: Xvfb did not start: $(cat "$work/xvfb.err")"
  fi
fi

# the prefix stays between runs: creating it is the slow part
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer on first start
prefix_version=2
if [ "$(cat "$WINEPREFIX/.zel-ready" 2>/dev/null)" != "$prefix_version" ]; then
  echo "== creating the Wine prefix $WINEPREFIX"
  start=$SECONDS
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # windows draw their own title bars: the virtual display has no window manager to draw them
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wineserver -w
  echo "$prefix_version" >"$WINEPREFIX/.zel-ready"
  echo "   wineboot -i took $((SECONDS - start)) s"
fi
# Wine's own fonts (Debian's fonts-wine): Tahoma for the controls, Marlett for the title bar buttons
if [ -d /usr/share/wine/fonts ]; then
  cp -u /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
[ "$prefix_only" = 0 ] || exit 0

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
start_sim window COM21
start_sim windowflash COM22 --flash-out "$work/flash-window.bin"
start_sim console COM23
start_sim consoleflash COM24 --flash-out "$work/flash-zelctl.bin"
start_sim onconsole COM25
start_sim onconsoleflash COM26
start_sim onconsolepaced COM27 --baud 2400

# a random image of 5000 bytes at address 0 as a real HEX file: 40 pages of the default 128 bytes
head -c 5000 /dev/urandom >"$work/image.bin"
objcopy -I binary -O ihex "$work/image.bin" "$work/image.hex"

# run_checks LABEL PROGRAM [env assignments --] [options]: runs a check program, adds up its closing line
run_checks() {
  local label=$1 program=$2 start=$SECONDS rc=0 envs=()
  shift 2
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do envs+=("$1"); shift; done
  [ "${1:-}" != -- ] || shift
  echo "== $label"
  env "${envs[@]}" timeout "${limit:-120}" wine "$program" "$@" 2>"$work/wine-$label.err" | tr -d '\r' | tee "$work/report-$label.txt" || rc=$?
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

# with ZEL_SCREENSHOTS_ONLY=1 only the zip is unpacked for the pictures: no checks
shots_only=${ZEL_SCREENSHOTS_ONLY:-0}
if [ "$shots_only" = 0 ]; then
run_checks windows "$exe" \
  --port COM7 --paced-port COM8 \
  --clock-port COM11 --clock-offset "$clock_offset" --clock-log "$(winpath "$work/clock.err")" \
  --flash-port COM12 --hex "$(winpath "$work/image.hex")"

# the same error texts once more in a Russian user locale: non-ASCII text must arrive as UTF-8
run_checks russian-locale "$exe" LC_ALL=ru_RU.UTF-8 -- \
  --only ComPort.OpenFailureCarriesTheSystemText,Device.OpenPortReportsTheSystemText --expect-non-ascii-errors

# zel-setup's application manifest as the system reads it
run_checks manifest "$probe"

fi

# the programs as a Windows user gets them: the zip, unpacked into a folder with a Cyrillic name,
# and the firmware file in one too
echo "== the zip"
cmake --build "$build" --target zip >/dev/null
zip=$(ls -1 "$build"/zel-setup-*-win64.zip | tail -n 1)
programs="$work/Программы"
mkdir -p "$programs" "$work/Прошивки"
(cd "$programs" && cmake -E tar xf "$zip")
app_dir=$(ls -d "$programs"/zel-setup-*-win64)
for f in zel-setup.exe zelctl.exe readme.txt; do
  if [ -f "$app_dir/$f" ]; then pass "Zip.Holds.$f"; else fail "Zip.Holds.$f ($(basename "$zip"))"; fi
done
hex="$work/Прошивки/часы.hex"
cp "$work/image.hex" "$hex"

# the real window, driven through window messages; at the system's dpi of 96 (a window check raises
# it for a while: a run that was killed there must not leave it raised)
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
if [ "$shots_only" = 0 ]; then
if [ -n "${DISPLAY:-}" ]; then
  # each of its checks starts the program anew, some several times (dpi, places)
  limit=240 run_checks window "$driver" --app "$(winpath "$app_dir/zel-setup.exe")" --port COM21 --flash-port COM22 \
    --hex "$(winpath "$hex")"
else
  echo "== window: skipped: no X display (install xvfb)"
fi

# zelctl_case NAME EXIT LINE [zelctl arguments]: zelctl.exe ends with EXIT and prints LINE (a prefix of
# one of its output lines; empty: anything)
zelctl_case() {
  local name=$1 expected=$2 line=$3 rc=0
  shift 3
  timeout 120 wine "$app_dir/zelctl.exe" "$@" >"$work/zelctl-$name.out" 2>"$work/zelctl-$name.err" || rc=$?
  tr -d '\r' <"$work/zelctl-$name.out" >"$work/zelctl-$name.txt"
  if [ "$rc" -ne "$expected" ]; then
    fail "Zelctl.$name: exit code $rc, expected $expected"
    sed 's/^/      /' "$work/zelctl-$name.err" | tr -d '\r' | tail -n 5
  elif [ -n "$line" ] && ! grep -qF -- "$line" "$work/zelctl-$name.txt"; then
    fail "Zelctl.$name: no line \"$line\" in its output:"
    sed 's/^/      /' "$work/zelctl-$name.txt" | tail -n 5
  else
    pass "Zelctl.$name"
  fi
}
echo "== zelctl.exe"
printf 'this is not Intel HEX\r\n' >"$work/Прошивки/notes.hex"
zelctl_case Test 0 "Successfully connected. Firmware 1.2.300 from 5/7/2018" --port COM23 test
zelctl_case Time 0 "Time read: " --port COM23 time
zelctl_case MissingPortExits3 3 "" --port COM99 test
# the system's text ends with a line break on Windows: a JSON message holds none
zelctl_case MissingPortJson 3 '"messages":["error: Cannot open COM port: COM99: ' --port COM99 test --json
if grep -qF '\r\n"' "$work/zelctl-MissingPortJson.txt" || grep -qF '\n"' "$work/zelctl-MissingPortJson.txt"; then
  fail "Zelctl.MissingPortJsonMessagesEndClean: a message ends with a line break:"
  sed 's/^/      /' "$work/zelctl-MissingPortJson.txt"
else
  pass "Zelctl.MissingPortJsonMessagesEndClean"
fi
zelctl_case MissingFileExits4 4 "" --port COM24 flash "$(winpath "$work/Прошивки/нет.hex")"
zelctl_case NotHexExits4 4 "" --port COM24 flash "$(winpath "$work/Прошивки/notes.hex")"
zelctl_case Flash 0 "Done. Firmware 1.2.300 from 5/7/2018 is running" --port COM24 flash "$(winpath "$hex")"
# with no port named, an adapter's port is taken and the PC's own COM ports (\Device\Serial..., as Wine
# lists its COM1) are left out
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
wine reg add "$serialcomm" /v '\Device\ZelAutoVcp0' /d COM23 /f >/dev/null 2>&1
zelctl_case AutoPortIsTheAdapter 0 "Successfully connected. Firmware 1.2.300 from 5/7/2018" test
wine reg delete "$serialcomm" /v '\Device\ZelAutoVcp0' /f >/dev/null 2>&1 || true

# zelctl.exe records into PostgreSQL through Wine's ODBC, which hands the wide calls to the host's unixODBC
# (the tests' own server and DSN, as tests/store uses them), and reads the record back; no password shows
if scripts/postgres-test.sh start "$work/postgres" >"$work/postgres.log" 2>&1 &&
  scripts/postgres-test.sh sql "$work/postgres" postgres "CREATE DATABASE wine" >>"$work/postgres.log" 2>&1; then
  eval "export $(scripts/postgres-test.sh env "$work/postgres")"
  record="odbc:DSN=zeltest;Database=wine;PWD=wine-secret"
  zelctl_case RecordsIntoPostgres 0 "Successfully connected" --port COM23 test --record "$record"
  zelctl_case RecordsFromPostgres 0 '"operation":"test","port":"COM23"' records --record "$record" --json
  if cat "$work"/zelctl-RecordsIntoPostgres.* "$work"/zelctl-RecordsFromPostgres.* | grep -q wine-secret; then
    fail "Zelctl.RecordsShowNoPassword"
  else
    pass "Zelctl.RecordsShowNoPassword"
  fi
  scripts/postgres-test.sh stop "$work/postgres" >/dev/null 2>&1 || true
else
  fail "Zelctl.RecordsIntoPostgres: the tests' PostgreSQL server did not start:"
  sed 's/^/      /' "$work/postgres.log" | tail -n 5
fi

# zelctl.exe on a console: what counts as a terminal, its progress bar, the console's code pages
run_checks console "$console" --zelctl "$(winpath "$app_dir/zelctl.exe")" --port COM25 --flash-port COM26 \
  --paced-port COM27 --hex "$(winpath "$hex")"

fi

if [ -n "${ZEL_SCREENSHOTS:-}" ] && [ -n "${DISPLAY:-}" ]; then
  echo "== screenshots"
  mkdir -p "$work/shots" "$ZEL_SCREENSHOTS"
  (cd "$root" && cmake -S win/tools -B build/winart -G Ninja >/dev/null && cmake --build build/winart >/dev/null)
  # a firmware file where a Windows user would keep one
  mkdir -p "$WINEPREFIX/drive_c/Firmware"
  cp "$work/image.hex" "$WINEPREFIX/drive_c/Firmware/clock-1.2.300.hex"
  timeout 120 wine "$driver" --app "$(winpath "$app_dir/zel-setup.exe")" --port COM21 --hex 'C:\Firmware\clock-1.2.300.hex' \
    --screenshots "$(winpath "$work/shots")" | tr -d '\r'
  for shot in en ru calibration; do
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work "$root/build/winart/zel-winart" png "$work/shots/screenshot-win-$shot.bmp" "$ZEL_SCREENSHOTS/screenshot-win-$shot.png"
    echo "   $ZEL_SCREENSHOTS/screenshot-win-$shot.png"
  done
fi

# what reached each simulated flash: the image, then erased (0xFF) bytes to the end of the memory
# flash_holds_image NAME SIMULATOR DUMP
flash_holds_image() {
  local name=$1 pid=$2 dump=$3
  kill -TERM "$pid"
  wait "$pid" || true
  if [ ! -f "$dump" ]; then
    fail "$name: the simulator wrote no flash dump"
    return
  fi
  local size
  size=$(stat -c %s "$dump")
  { cat "$work/image.bin"; head -c $((size - 5000)) /dev/zero | tr '\0' '\377'; } >"$work/expected.bin"
  if cmp -s "$dump" "$work/expected.bin"; then
    pass "$name ($size bytes)"
  else
    fail "$name: $(cmp "$dump" "$work/expected.bin" 2>&1 | head -n 1)"
  fi
}
if [ "$shots_only" = 0 ]; then
echo "== flash memories of the simulators"
flash_holds_image Flash.MemoryHoldsTheImage "$pid_flash" "$work/flash.bin"
if [ -n "${DISPLAY:-}" ]; then
  flash_holds_image Window.FlashMemoryHoldsTheImage "$pid_windowflash" "$work/flash-window.bin"
fi
flash_holds_image Zelctl.FlashMemoryHoldsTheImage "$pid_consoleflash" "$work/flash-zelctl.bin"
fi

[ "$failed" -eq 0 ] || keep=1
echo "Windows checks under Wine took $(now) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
