#!/usr/bin/env python3
"""What many simulated scales cost the simulator.

Usage: scripts/sim_fleet.py [--scales N] [--build DIR] [--delay MS[:JITTER]]

Starts `scalelink sim --port 0 --scales N` (default 1000) from DIR (default
build/release), opens a line to every scale through libscalelink.so, keeps
them all open, writes one PLU record to each (one exchange per scale, one
after the other), then closes them. The simulator's threads, resident
memory and processor time are read from /proc at each step. Everything
stays on 127.0.0.1.
"""
import argparse
import ctypes
import os
import re
import resource
import subprocess
import sys
import time


def status(pid):
    """Threads and memory (kB) of a process from /proc/PID/status."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()[0] if value.split() else ""
    return int(fields["Threads"]), int(fields["VmRSS"]), int(fields["VmHWM"])


def cpu_seconds(pid):
    """User and system time of a process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    return (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class QuietStdout:
    """The library's packet trace line goes to standard output: to /dev/null here."""

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)

    def __exit__(self, *exc):
        libc = ctypes.CDLL(None)
        libc.fflush(None)
        os.dup2(self.saved, 1)
        os.close(self.saved)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scales", type=int, default=1000)
    parser.add_argument("--build", default=os.path.join(root, "build", "release"))
    parser.add_argument("--delay", default=None, help="passed on to scalelink sim --delay")
    args = parser.parse_args()

    # A descriptor per line here, two per scale in the simulator (which
    # raises its own limit).
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    command = [os.path.join(args.build, "tools", "scalelink"), "sim", "--port", "0", "--scales", str(args.scales)]
    if args.delay:
        command += ["--delay", args.delay]
    began = time.monotonic()
    sim = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        ready = sim.stdout.readline()
        started = time.monotonic() - began
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", ready)
        if not found:
            print("scalelink sim did not start:", ready, sim.stderr.read(), file=sys.stderr)
            return 1
        first = int(found.group(1))
        rows = [("started", started, *status(sim.pid), cpu_seconds(sim.pid), open_descriptors(sim.pid))]

        lib = ctypes.CDLL(os.path.join(args.build, "libscalelink.so"))
        lib.setup_line.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.ProcStrStream.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                      ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                      ctypes.c_char_p]
        header = ctypes.create_string_buffer(8)
        lib.StrToBinCmd(b"PLU,WRITE", 9, header, 8, b",")
        binary = ctypes.create_string_buffer(4096)
        text = ctypes.create_string_buffer(4096)

        with QuietStdout():
            t = time.monotonic()
            lines = []
            for i in range(args.scales):
                handle = lib.setup_line(f"n:127.0.0.1:{first + i}".encode(), None, None, 0, 0)
                if handle == 0:
                    break
                lines.append(handle)
            opened = time.monotonic() - t
        if len(lines) != args.scales:
            print(f"could open only {len(lines)} of {args.scales} lines", file=sys.stderr)
            return 1
        rows.append((f"{args.scales} lines open", opened, *status(sim.pid), cpu_seconds(sim.pid),
                     open_descriptors(sim.pid)))

        with QuietStdout():
            lib.Check_Scale_type(lines[0])  # fills the record type table
            t = time.monotonic()
            failed = 0
            for i, handle in enumerate(lines):
                record = f"{i + 1},2000{i + 1},0,1.25,0,0,0,0,0,0,0,0,0,ITEM{i + 1},LONG,0,0,0,0,0,0,0,0,0".encode()
                if lib.ProcStrStream(header.raw, record, len(record), binary, 4096, text, 4096, handle, 0, b"\t",
                                     b",") != 0:
                    failed += 1
            written = time.monotonic() - t
        if failed:
            print(f"{failed} writes failed", file=sys.stderr)
            return 1
        rows.append((f"one write on each", written, *status(sim.pid), cpu_seconds(sim.pid),
                     open_descriptors(sim.pid)))

        t = time.monotonic()
        for handle in lines:
            lib.kill_line(handle)
        # Connection threads end when they see the close (within 100 ms).
        time.sleep(0.5)
        rows.append(("lines closed", time.monotonic() - t, *status(sim.pid), cpu_seconds(sim.pid),
                     open_descriptors(sim.pid)))
    finally:
        sim.terminate()
        _, err = sim.communicate(timeout=30)

    print(f"scalelink sim --scales {args.scales}" + (f" --delay {args.delay}" if args.delay else ""))
    print(f"{'step':<22} {'seconds':>8} {'threads':>8} {'RSS MB':>8} {'peak MB':>8} {'CPU s':>6} {'fds':>6}")
    for step, seconds, threads, rss, hwm, cpu, fds in rows:
        print(f"{step:<22} {seconds:8.3f} {threads:8d} {rss / 1024:8.1f} {hwm / 1024:8.1f} {cpu:6.2f} {fds:6d}")
    print(err.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
