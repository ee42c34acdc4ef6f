#!/usr/bin/env python3
"""zelctl on the real USB-serial driver: boots the host's kernel in QEMU with an emulated FT232 adapter
(ftdi_sio) whose far end is zel-sim on a pseudo-terminal, runs guest-checks.sh in the guest on the host's
own files (read-only over 9p, a tmpfs layer on top), plugs and unplugs the adapter over QMP when the guest
asks, then judges what the guest left and what the USB capture shows the driver sent.

Exit 0 when every check holds. Checks in EXPECTED_FAILING may fail (their fix is elsewhere); one of them
that passes is reported so it can leave the list. ZEL_GUEST_STRICT=1 counts them like the others.
"""
import argparse
import glob
import json
import lzma
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SERIAL = "ZELG0042"
# the guest's drivers; their dependencies come from the kernel's modules.dep
MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay", "xhci_pci", "ftdi_sio"]
# checks whose product fix is not merged yet: run, shown, but not failing the test
EXPECTED_FAILING = {
    "calibrate-progress-lines",   # calibrate shows its progress off a terminal
}
# the time the whole guest may take; a hang anywhere ends here rather than in ctest's time-out
GUEST_LIMIT_S = 240

# FTDI vendor requests (bRequest of a host-to-device vendor control transfer)
FTDI_RESET, FTDI_MODEM_CTRL, FTDI_SET_LATENCY = 0, 1, 9
DTR, RTS = 0x01, 0x02


def fail_setup(text):
    print(f"guest: {text}", file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------- the guest's kernel and initramfs

def find_kernel():
    """The newest /boot/vmlinuz-* whose modules are installed."""
    for path in sorted(glob.glob("/boot/vmlinuz-*"), reverse=True):
        version = os.path.basename(path)[len("vmlinuz-"):]
        if os.path.exists(f"/lib/modules/{version}/modules.dep") and os.access(path, os.R_OK):
            return path, version
    fail_setup("no readable /boot/vmlinuz-* with its modules (Debian package linux-image-amd64)")


def unpack_kernel(vmlinuz, target):
    """The ELF kernel inside the compressed image: QEMU starts it directly (PVH), which spares the
    guest its own decompression, 20 s under TCG."""
    data = open(vmlinuz, "rb").read()
    for magic, opener in ((b"\xfd7zXZ\x00", lambda d: lzma.LZMADecompressor().decompress(d)),
                          (b"\x28\xb5\x2f\xfd", None), (b"\x1f\x8b\x08", None)):
        at = data.find(magic)
        if at < 0:
            continue
        if opener is not None:
            elf = opener(data[at:])
        else:
            tool = ["zstd", "-dc"] if magic.startswith(b"\x28") else ["gzip", "-dc"]
            elf = subprocess.run(tool, input=data[at:], capture_output=True).stdout
        if elf[:4] == b"\x7fELF":
            with open(target, "wb") as f:
                f.write(elf)
            return target
    return vmlinuz  # booted as it is, with its own decompression


def module_order(version):
    """The wanted modules and their dependencies, each after what it needs."""
    base = f"/lib/modules/{version}"
    deps = {}
    with open(f"{base}/modules.dep") as f:
        for line in f:
            name, _, needs = line.partition(":")
            deps[name] = needs.split()
    by_name = {re.sub(r"\.ko(\..*)?$", "", os.path.basename(k)).replace("-", "_"): k for k in deps}
    order = []

    def add(module):
        if module in order:
            return
        for d in reversed(deps[module]):
            add(d)
        order.append(module)

    for m in MODULES:
        if m not in by_name:
            builtin = open(f"{base}/modules.builtin").read()
            if f"/{m.replace('_', '-')}.ko" in builtin or f"/{m}.ko" in builtin:
                continue
            fail_setup(f"kernel {version} has no module {m}")
        add(by_name[m])
    return [f"{base}/{m}" for m in order]


def build_initramfs(work, version, init_script):
    root = os.path.join(work, "initramfs")
    for d in ("bin", "modules", "proc", "sys", "dev"):
        os.makedirs(os.path.join(root, d))
    busybox = shutil.which("busybox")
    if busybox is None:
        fail_setup("busybox is missing (Debian package busybox-static)")
    shutil.copy(busybox, os.path.join(root, "bin", "busybox"))
    shutil.copy(init_script, os.path.join(root, "init"))
    os.chmod(os.path.join(root, "init"), 0o755)
    with open(os.path.join(root, "modules", "order"), "w") as order:
        for path in module_order(version):
            name = os.path.basename(path)
            if name.endswith(".ko.xz") or name.endswith(".ko.zst") or name.endswith(".ko.gz"):
                # busybox's insmod takes plain modules only
                tool = {"xz": "xz", "zst": "zstd", "gz": "gzip"}[name.rsplit(".", 1)[1]]
                data = subprocess.run([tool, "-dc", path], capture_output=True, check=True).stdout
                name = name.rsplit(".", 1)[0]
                open(os.path.join(root, "modules", name), "wb").write(data)
            else:
                shutil.copy(path, os.path.join(root, "modules", name))
            order.write(name + "\n")
    files = subprocess.run(["find", ".", "-print0"], cwd=root, capture_output=True, check=True).stdout
    image = os.path.join(work, "initramfs.cpio")
    subprocess.run(["cpio", "--null", "-o", "-H", "newc", "--quiet", "-O", image], cwd=root, input=files, check=True)
    return image


# ---------------------------------------------------------------- firmware files for the flashes

def write_hex(path, size):
    """An Intel HEX image of size bytes from address 0, 16 a record."""
    with open(path, "w") as f:
        for addr in range(0, size, 16):
            data = bytes((addr + i * 7) & 0xFF for i in range(min(16, size - addr)))
            rec = bytes([len(data), addr >> 8, addr & 0xFF, 0]) + data
            f.write(":" + rec.hex().upper() + f"{(-sum(rec)) & 0xFF:02X}\n")
        f.write(":00000001FF\n")


# ---------------------------------------------------------------- QMP

class Qmp:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.file = self.sock.makefile("rw")
        self.events = []
        self.file.readline()  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "event" in reply:
                self.events.append(reply)
                continue
            if "error" in reply:
                raise RuntimeError(f"QMP {name}: {reply['error']}")
            return reply.get("return")

    def wait_event(self, name, timeout):
        end = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e["event"] == name:
                    self.events.remove(e)
                    return e
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                line = self.file.readline()
            except (socket.timeout, TimeoutError):
                return None
            finally:
                self.sock.settimeout(None)
            if line:
                self.events.append(json.loads(line))


# ---------------------------------------------------------------- the USB capture

def control_requests(path):
    """The vendor control requests the driver sent the adapter, as (host seconds, bRequest, wValue),
    from QEMU's capture (usbmon records, one per submission and one per completion)."""
    out = []
    if not os.path.exists(path):
        return out
    data = open(path, "rb").read()
    if len(data) < 24:
        return out
    magic = struct.unpack_from("<I", data, 0)[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    nano = magic in (0xA1B23C4D, 0x4D3CB2A1)
    at = 24
    while at + 16 <= len(data):
        sec, frac, incl, _ = struct.unpack_from(endian + "IIII", data, at)
        rec = data[at + 16: at + 16 + incl]
        at += 16 + incl
        if len(rec) < 48:
            continue
        kind, xfer = rec[8], rec[9]
        if kind != ord("S") or xfer != 2 or rec[14] != 0:  # a submitted control transfer with its setup
            continue
        request_type, request, value = rec[40], rec[41], struct.unpack_from("<H", rec, 42)[0]
        if request_type == 0x40:
            out.append((sec + frac / (1e9 if nano else 1e6), request, value))
    return out


class Pulse:
    """DTR or RTS up: for how long (ms; None when still up at the capture's end), and how many other
    requests the driver sent the adapter meanwhile."""
    def __init__(self, ms, between):
        self.ms, self.between = ms, between


def modem_pulses(requests):
    pulses = []
    dtr = rts = False
    since = None
    between = 0
    for t, request, value in requests:
        if request != FTDI_MODEM_CTRL:
            between += 1
            continue
        if value & (DTR << 8):
            dtr = bool(value & DTR)
        if value & (RTS << 8):
            rts = bool(value & RTS)
        up = dtr or rts
        if up and since is None:
            since, between = t, 0
        elif not up and since is not None:
            pulses.append(Pulse((t - since) * 1000, between))
            since = None
    if since is not None:
        pulses.append(Pulse(None, between))
    return pulses


# ---------------------------------------------------------------- the run

class Guest:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.console = []
        self.qemu = self.sim = None

    def start_sim(self):
        self.sim = subprocess.Popen([self.args.sim, "--baud", "38400", "--page-write-ms", "5"],
                                    stdout=subprocess.PIPE, stderr=open(os.path.join(self.work, "sim.err"), "w"),
                                    text=True, env=self.env())
        pty = self.sim.stdout.readline().strip()
        if not pty.startswith("/dev/"):
            fail_setup(f"zel-sim gave no terminal: {pty!r}")
        return pty

    def env(self):
        # nothing of the user's own folders: the simulator registers no port, but keep it away anyway
        e = dict(os.environ)
        for k, sub in (("XDG_RUNTIME_DIR", "run"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config")):
            e[k] = os.path.join(self.work, "host-" + sub)
            os.makedirs(e[k], mode=0o700, exist_ok=True)
        return e

    def qemu_command(self, kernel, initramfs, pty, accel):
        usb = f"usb-serial,id=ftdi,bus=xhci.0,chardev=sim,serial={SERIAL},pcap={self.work}/usb-1.pcap"
        return ["qemu-system-x86_64", "-accel", accel, "-cpu", "max" if accel == "tcg" else "host",
                "-m", "1024", "-smp", "1", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
                *(["-bios", "qboot.rom"] if glob.glob("/usr/share/qemu/qboot.rom") else []),  # a quicker start than SeaBIOS
                "-kernel", kernel, "-initrd", initramfs,
                # no_timer_check: the kernel skips its test of the timer interrupt, which panics ("IO-APIC + timer
                # doesn't work") when a loaded host delays the emulated timer's first ticks
                "-append", f"console=ttyS0 quiet panic=-1 no_timer_check zel.checks={self.args.checks}",
                "-serial", "stdio",
                "-qmp", f"unix:{self.work}/qmp.sock,server=on,wait=off",
                "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
                "-virtfs", f"local,path={self.work}/out,mount_tag=out,security_model=none",
                "-device", "qemu-xhci,id=xhci",
                "-chardev", f"serial,id=sim,path={pty}",
                "-device", usb]

    def boot(self, kernel, initramfs, pty, accel, up_within=None):
        """Starts QEMU; with up_within, gives up (False) when the guest is not up by then."""
        self.qemu = subprocess.Popen(self.qemu_command(kernel, initramfs, pty, accel), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.start = time.monotonic()
        self.pending = b""  # console bytes not yet a whole line
        self.plugs = 1  # the adapter's plug-ins so far, each with its own capture
        self.qmp = Qmp(f"{self.work}/qmp.sock", self.start + 30)
        if up_within is not None:
            if not self.read_console(until="guest: up", limit=up_within):
                self.stop_qemu()
                return False
        return True

    def read_console(self, until=None, limit=GUEST_LIMIT_S):
        """Reads the guest's console, acting on its plug requests, until the line `until` or QEMU's end."""
        fd = self.qemu.stdout.fileno()
        end = self.start + limit
        while True:
            left = end - time.monotonic()
            if left <= 0:
                self.log("the guest ran out of time")
                return False
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 4096)
            if not chunk:
                return until is None
            self.pending += chunk
            while b"\n" in self.pending:
                raw, self.pending = self.pending.split(b"\n", 1)
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.log(line)
                try:
                    if line == "@@ unplug":
                        self.qmp.command("device_del", id="ftdi")
                        if self.qmp.wait_event("DEVICE_DELETED", 10) is None:
                            self.log("QEMU did not report the adapter gone")
                    elif line == "@@ plug":
                        self.plugs += 1
                        self.qmp.command("device_add", driver="usb-serial", id="ftdi", bus="xhci.0", chardev="sim",
                                         serial=SERIAL, pcap=f"{self.work}/usb-{self.plugs}.pcap")
                except (OSError, ValueError) as e:  # QEMU has gone: its end tells why
                    self.log(f"QMP: {type(e).__name__}: {e}")
                    self.qemu.wait()
                    return False
                if until is not None and line == until:
                    return True

    def log(self, line):
        stamp = f"{time.monotonic() - self.start:7.2f} {line}"
        self.console.append(stamp)
        if self.args.verbose:
            print(stamp, flush=True)

    def stop_qemu(self):
        if self.qemu and self.qemu.poll() is None:
            self.qemu.kill()
        if self.qemu:
            self.qemu.wait()

    def stop(self):
        self.stop_qemu()
        if self.sim and self.sim.poll() is None:
            self.sim.terminate()
            try:
                self.sim.wait(10)
            except subprocess.TimeoutExpired:
                self.sim.kill()
                self.sim.wait()


def kvm_usable():
    return os.access("/dev/kvm", os.R_OK | os.W_OK)


# ---------------------------------------------------------------- what the guest left, judged

def judge(out, pcaps):
    def text(name):
        try:
            return open(os.path.join(out, name), errors="replace").read()
        except OSError:
            return ""

    def rc(name):
        t = text(name + ".rc").strip()
        return int(t) if t else None

    def json_of(name):
        try:
            return json.loads(text(name + ".out").strip().splitlines()[-1])
        except (ValueError, IndexError):
            return None

    records = []
    for line in text("data/zel-setup/records.jsonl").splitlines():
        try:
            records.append(json.loads(line))
        except ValueError:
            pass

    def record_of(operation, index=-1):
        found = [r for r in records if r.get("operation") == operation]
        return found[index] if found else {}

    def ran(name):
        return (rc(name) == 0, f"exit {rc(name)}; {text(name + '.err').strip()[-300:]}")

    first, second, third = text("first.tty").strip(), text("second.tty").strip(), text("third.tty").strip()
    requests = [r for p in pcaps for r in control_requests(p)]
    # the pulses of the runs before the first unplug: one per open, nothing else opens the port then
    opens = modem_pulses(control_requests(pcaps[0])) if pcaps else []
    latencies = [v for t, r, v in requests if r == FTDI_SET_LATENCY]
    watch = [l.split("ports:", 1)[1].strip() for l in text("watch.out").splitlines() if "ports:" in l]
    lists = [[p.strip() for p in l.split(",") if p.strip().startswith("/dev/ttyUSB")] for l in watch]
    # the lists as they changed, repeats of the same list left out
    changes = [l for i, l in enumerate(lists) if i == 0 or l != lists[i - 1]]
    sampled = text("latency.calibrate").split()

    def ports_check():
        ports = json_of("ports")
        if not isinstance(ports, (list, dict)):
            return False, f"not JSON: {text('ports.out')[:300]}"
        items = ports if isinstance(ports, list) else ports.get("ports", [])
        mine = [p for p in items if isinstance(p, dict) and p.get("port") == f"/dev/{first}"]
        if not mine:
            return False, f"/dev/{first} not listed: {ports}"
        p = mine[0]
        flat = json.dumps(p).lower()
        ok = "0403" in flat and "6001" in flat and SERIAL.lower() in flat
        return ok, json.dumps(p)

    def unplug_check(name, hint):
        code = rc(name)
        err = text(name + ".err")
        if code is None or code == 124 or code == 137:
            return False, f"hung (exit {code})"
        if code == 0:
            return False, "succeeded although the adapter went away"
        if hint and "hint" not in err.lower():
            return False, f"no hint: {err.strip()[-300:]}"
        return True, f"exit {code}: {err.strip()[-200:]}"

    def record_check(operation, index, port):
        r = record_of(operation, index)
        if not r:
            return False, f"no {operation} record"
        flat = json.dumps(r)
        ok = r.get("ok") is False and port in flat
        return ok, flat[:300]

    checks = [
        ("ports-json", ports_check),
        ("test-by-serial", lambda: ran("test")),
        ("time", lambda: ran("time")),
        ("sync", lambda: ran("sync")),
        ("flash", lambda: ran("flash")),
        ("calibrate", lambda: ran("calibrate")),
        ("latency-1-during-run", lambda: ("1" in sampled, f"read during calibrate: {sorted(set(sampled))}")),
        ("latency-16-after-run", lambda: (text("latency.after-test").strip() == "16"
                                          and text("latency.after-calibrate").strip() == "16",
                                          f"after test {text('latency.after-test').strip()}, after calibrate "
                                          f"{text('latency.after-calibrate').strip()}")),
        ("latency-requests", lambda: (1 in latencies and 16 in latencies, f"SET_LATENCY_TIMER values {latencies}")),
        ("flash-unplug-ends-with-hint", lambda: unplug_check("flash-unplug", True)),
        ("flash-unplug-record", lambda: record_check("flash", -2, f"/dev/{first}")),
        ("flash-after-replug", lambda: ran("flash-again")),
        ("calibrate-unplug-ends", lambda: unplug_check("calibrate-unplug", False)),
        ("calibrate-unplug-hint", lambda: unplug_check("calibrate-unplug", True)),
        ("calibrate-unplug-record", lambda: record_check("calibrate", -1, f"/dev/{second}")),
        # a progress line every tenth of the run, as a flash has
        ("calibrate-progress-lines", lambda: (len(re.findall(r"(?m)^Calibrating the rate: ", text("calibrate.err"))) >= 5,
                                              text("calibrate.err")[:400])),
        ("replugged-under-another-name", lambda: (third != "" and third != second and rc("replugged") == 0
                                                  and f"/dev/{third}" in json.dumps(record_of("test", -1)),
                                                  f"{first} -> {second} -> {third}; exit {rc('replugged')}; "
                                                  f"{json.dumps(record_of('test', -1))[:200]}")),
        ("watcher-follows-plugs", lambda: (changes == [[f"/dev/{first}"], [], [f"/dev/{second}"], [],
                                                       [f"/dev/{third}"]] and rc("watch") == 0,
                                           f"lists {changes}, exit {rc('watch')}")),
        # every open raises the lines (the driver does); the next thing the adapter hears is the drop,
        # before the line settings or the latency timer
        ("modem-lines-dropped-first", lambda: (len(opens) >= 5 and all(p.ms is not None and p.between == 0
                                                                       for p in opens),
                                               f"pulses {fmt(opens)}")),
        # and that takes at most 1 ms: the shortest of the opens, as with the best of several round
        # trips, since a busy host only ever adds to a pulse the time it kept the guest's processor
        # waiting (seen: 0.5 ms opens beside 3.5, 9 and 12 ms ones at a load of 20 on 2 cores)
        ("modem-line-pulse-at-most-1ms", lambda: (bool(opens) and all(p.ms is not None for p in opens)
                                                  and min(p.ms for p in opens) <= 1.0,
                                                  f"pulses {fmt(opens)}")),
    ]
    results = []
    for name, check in checks:
        try:
            ok, detail = check()
        except Exception as e:  # a check that cannot even read its input fails with the reason
            ok, detail = False, f"{type(e).__name__}: {e}"
        results.append((name, ok, detail))
    return results, opens


def fmt(pulses):
    return ", ".join("stayed up" if p.ms is None else f"{p.ms:.2f} ms" + (f" ({p.between} requests meanwhile)"
                                                                        if p.between else "") for p in pulses)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--zelctl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--checks", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--verbose", "-v", action="store_true", help="show the guest's console as it runs")
    args = parser.parse_args()
    for name in ("zelctl", "sim", "watch", "checks"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for tool in ("qemu-system-x86_64", "cpio"):
        if shutil.which(tool) is None:
            fail_setup(f"{tool} is missing (Debian packages qemu-system-x86, cpio)")

    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="zel-guest-")
    guest = Guest(args, work)
    keep = args.keep
    try:
        os.makedirs(os.path.join(work, "out"))
        vmlinuz, version = find_kernel()
        kernel = [None]
        unpacking = threading.Thread(target=lambda: kernel.__setitem__(0, unpack_kernel(vmlinuz, f"{work}/vmlinux")))
        unpacking.start()
        initramfs = build_initramfs(work, version, os.path.join(os.path.dirname(args.checks), "guest-init.sh"))
        write_hex(f"{work}/small.hex", 1024)
        write_hex(f"{work}/big.hex", 120 * 128)
        with open(f"{work}/out/env", "w") as f:
            f.write(f"ZELCTL={args.zelctl}\nWATCH={args.watch}\nSERIAL={SERIAL}\n"
                    f"HEX=/out/small.hex\nBIGHEX=/out/big.hex\n")
        shutil.copy(f"{work}/small.hex", f"{work}/out/small.hex")
        shutil.copy(f"{work}/big.hex", f"{work}/out/big.hex")
        unpacking.join()
        for attempt in (1, 2):
            pty = guest.start_sim()
            accel = "tcg"
            # KVM where it boots a stock kernel; where it cannot, the guest never comes up and TCG takes over
            if kvm_usable() and guest.boot(kernel[0], initramfs, pty, "kvm", up_within=20):
                accel = "kvm"
            else:
                guest.boot(kernel[0], initramfs, pty, "tcg")
            finished = guest.read_console()
            guest.stop()
            # QEMU 7.2 itself dies now and then (SIGSEGV) when the adapter is pulled out under a
            # transfer: that says nothing of zelctl, so the whole run goes once more, and says so
            crashed = guest.qemu.returncode not in (0, -signal.SIGKILL) and guest.qemu.returncode < 0
            if not crashed or attempt == 2:
                break
            guest.log(f"QEMU ended by signal {-guest.qemu.returncode}: the run goes once more")
            print(f"guest: QEMU ended by signal {-guest.qemu.returncode} (its own fault); running again", flush=True)
            for entry in os.listdir(f"{work}/out"):
                if entry not in ("env", "small.hex", "big.hex"):
                    path = os.path.join(work, "out", entry)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            for p in glob.glob(f"{work}/usb-*.pcap"):
                os.remove(p)
        with open(f"{work}/console.log", "w") as f:
            f.write("\n".join(guest.console) + "\n")
        pcaps = sorted(glob.glob(f"{work}/usb-*.pcap"), key=lambda p: int(re.findall(r"\d+", p)[-1]))
        results, opens = judge(f"{work}/out", pcaps)
        strict = os.environ.get("ZEL_GUEST_STRICT") == "1"
        failed = []
        for name, ok, detail in results:
            expected = name in EXPECTED_FAILING and not strict
            mark = "ok" if ok else ("expected failure" if expected else "FAILED")
            if ok and name in EXPECTED_FAILING:
                mark = "ok (listed as expected to fail: take it off the list)"
            print(f"{mark:>16}  {name}: {detail}")
            if not ok and not expected:
                failed.append(name)
        print(f"guest: {accel}, {time.monotonic() - began:.1f} s in all; DTR/RTS up per open: {fmt(opens)}")
        if not finished:
            failed.append("the guest did not finish")
        if failed:
            keep = True
            print("\n".join(guest.console[-60:]))
            print(f"guest: failed: {', '.join(failed)}; its files are in {work}")
            return 1
        return 0
    finally:
        guest.stop()
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
