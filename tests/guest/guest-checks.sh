#!/bin/sh
# Runs in the guest, on the host's files: zelctl and the port watcher against the emulated FT232
# adapter, whose far end is zel-sim on the host. Every run leaves NAME.out, NAME.err and NAME.rc in
# the shared folder $1; the host judges them. "@@ unplug" and "@@ plug" on the console ask the host to
# pull the adapter out or put it back; the guest then waits for the driver to see it.
# usage: guest-checks.sh OUT   (OUT/env names ZELCTL, WATCH, SERIAL, HEX, BIGHEX)
out=$1
. "$out/env"
export HOME=/tmp/home XDG_DATA_HOME=$out/data XDG_CONFIG_HOME=/tmp/home/config XDG_RUNTIME_DIR=/tmp/run
export LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

say() { echo "guest: $*"; }

# waits up to $1 tenths of a second for the command after it to succeed
wait_for() {
  n=$1; shift
  while ! "$@"; do
    [ "$n" -le 0 ] && return 1
    n=$((n - 1))
    sleep 0.1
  done
}

adapter_tty() { ls /sys/bus/usb-serial/devices/ 2>/dev/null | head -n 1; }
has_adapter() { [ -n "$(adapter_tty)" ] && [ -e "/dev/$(adapter_tty)" ]; }
no_adapter() { [ -z "$(adapter_tty)" ]; }
latency_is() { [ "$(cat "/sys/bus/usb-serial/devices/$tty/latency_timer" 2>/dev/null)" = "$1" ]; }

# the emulated FT232 answers 0 where a real one says 16: set what the driver would have read
plugged() {
  wait_for 200 has_adapter || { say "no adapter appeared"; return 1; }
  tty=$(adapter_tty)
  echo 16 > "/sys/bus/usb-serial/devices/$tty/latency_timer"
  say "adapter at /dev/$tty"
}

# run NAME SECONDS COMMAND...: the command's output, errors and exit code (124: it hung) into OUT/NAME.*
run() {
  name=$1 limit=$2; shift 2
  timeout -k 5 "$limit" "$@" > "$out/$name.out" 2> "$out/$name.err" < /dev/null
  echo $? > "$out/$name.rc"
}

# run_bg NAME SECONDS COMMAND...: the same in the background; finish NAME waits for it
run_bg() {
  name=$1 limit=$2; shift 2
  ( timeout -k 5 "$limit" "$@" > "$out/$name.out" 2> "$out/$name.err" < /dev/null; echo $? > "$out/$name.rc" ) &
  eval "pid_$(echo "$name" | tr -c 'a-z0-9\n' _)=$!"
}
finish() { eval "wait \$pid_$(echo "$1" | tr -c 'a-z0-9\n' _)"; }

# the latency timer read every 50 ms while a run goes on, into OUT/NAME (one reading a line)
sample_latency() {
  ( while :; do cat "/sys/bus/usb-serial/devices/$tty/latency_timer" 2>/dev/null; sleep 0.05; done ) > "$out/$1" &
  sampler=$!
}

plugged || exit 1
echo "$tty" > "$out/first.tty"
# the window logic's watcher follows the port list through every plug and unplug below
"$WATCH" > "$out/watch.out" 2> "$out/watch.err" &
watcher=$!
wait_for 100 grep -q ports: "$out/watch.out"

run ports 30 "$ZELCTL" ports --json
run test 30 "$ZELCTL" -p "usb:$SERIAL" test --json
cat "/sys/bus/usb-serial/devices/$tty/latency_timer" > "$out/latency.after-test"
run time 30 "$ZELCTL" -p "/dev/$tty" time
run sync 30 "$ZELCTL" -p "usb:$SERIAL" sync --yes --keep-correction
run flash 60 "$ZELCTL" -p "usb:$SERIAL" flash "$HEX"
sample_latency latency.calibrate
run calibrate 60 "$ZELCTL" -p "usb:$SERIAL" calibrate --minutes 0.2 --keep-correction
kill "$sampler"
cat "/sys/bus/usb-serial/devices/$tty/latency_timer" > "$out/latency.after-calibrate"

# the adapter pulled out in the middle of a flash: zelctl ends at once with a hint
run_bg flash-unplug 60 "$ZELCTL" -p "usb:$SERIAL" flash "$BIGHEX"
wait_for 300 grep -q "(20%)" "$out/flash-unplug.err" || say "the big flash showed no progress"
echo "@@ unplug"
wait_for 100 no_adapter || say "the adapter stayed"
finish flash-unplug
echo "@@ plug"
plugged || exit 1
echo "$tty" > "$out/second.tty"

# the device waits in its bootloader for a whole firmware: a second flash brings it back
run flash-again 60 "$ZELCTL" -p "usb:$SERIAL" flash "$HEX"

# and in the middle of a calibration; a program that keeps the old port open keeps its name taken,
# so the adapter comes back under another one (opened without waiting for a carrier)
run_bg calibrate-unplug 60 "$ZELCTL" -p "usb:$SERIAL" calibrate --minutes 1 --keep-correction
wait_for 300 latency_is 1 || say "the calibration never lowered the latency timer"
sleep 2
python3 -c 'import os, sys, time
os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
open(sys.argv[2], "w").close()
time.sleep(300)' "/dev/$tty" /tmp/kept &
keeper=$!
wait_for 100 test -e /tmp/kept || say "the old port was not kept open"
echo "@@ unplug"
wait_for 100 no_adapter || say "the adapter stayed"
finish calibrate-unplug
echo "@@ plug"
plugged || exit 1
echo "$tty" > "$out/third.tty"
run replugged 30 "$ZELCTL" -p "usb:$SERIAL" test --json
kill "$keeper"
# the watcher's last list is the one it saw after the last plug
last_list_has() { tail -n 1 "$out/watch.out" | grep -q "/dev/$tty"; }
wait_for 50 last_list_has
kill "$watcher"
wait "$watcher"
echo $? > "$out/watch.rc"
say "done"
