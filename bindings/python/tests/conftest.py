"""Simulated scales for the tests: the scalelink program's sim subcommand,
started as a process on a free loopback port, and sample records made from
the library's catalogue."""

import os
import re
import socket
import subprocess
import sys
import threading
from decimal import Decimal
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
PACKAGE = ROOT / "bindings" / "python"
SAMPLES = ROOT / "samples"
# The package under test is the one in this tree unless an installed one is asked for.
if os.environ.get("SCALELINK_TEST_INSTALLED") != "1":
    sys.path.insert(0, str(PACKAGE))

PROGRAM = os.environ.get("SCALELINK_PROGRAM", str(ROOT / "build" / "release" / "tools" / "scalelink"))
os.environ.setdefault("SCALELINK_LIBRARY", str(ROOT / "build" / "release" / "libscalelink.so.1"))

import scalelink  # noqa: E402
from scalelink import _native, catalogue  # noqa: E402


class Simulator:
    """`scalelink sim --port 0 --verbose` with extra options; port is the one
    it chose, and requests() the requests it answered so far, one line each
    ("#3 PLU WRITE, 2 records in 1 packet -> ok, 0 records"): all of them
    once it is stopped and its output read to the end."""

    def __init__(self, *options):
        self.process = subprocess.Popen([PROGRAM, "sim", "--port", "0", "--verbose", *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.output = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        with self.changed:
            self.changed.wait_for(lambda: self.output or self.process.poll() is not None, 10)
        line = self.output[0] if self.output else ""
        if "listening on 127.0.0.1:" not in line:
            self.stop()
            raise RuntimeError("the simulator did not start: %r" % line)
        self.port = int(line.split("127.0.0.1:")[1].split()[0])

    def _read(self):
        # Also drains what it prints, so that it never blocks on a full pipe.
        for line in self.process.stdout:
            with self.changed:
                self.output.append(line.rstrip("\n"))
                self.changed.notify_all()

    @property
    def line(self) -> str:
        return "n:127.0.0.1:%d" % self.port

    def requests(self):
        with self.changed:
            return [line for line in self.output if line.startswith("#")]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


@pytest.fixture
def sim():
    s = Simulator("--scale-type", "7", "--sales-seed", "3")
    yield s
    s.stop()


@pytest.fixture
def start_sim():
    started = []

    def start(*options):
        started.append(Simulator(*options))
        return started[-1]

    yield start
    for s in started:
        s.stop()


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PeerScale:
    """A scale of the test's own: it answers the probe with the status byte
    6 (which asks for no second probe), and then every request with the
    scale's error marker ("refuse") or never again ("silent")."""

    def __init__(self, after_probe):
        self.after_probe = after_probe
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.connections = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            while True:
                c, _ = self.server.accept()
                self.connections.append(c)
                threading.Thread(target=self._answer, args=(c,), daemon=True).start()
        except OSError:
            pass

    @staticmethod
    def _request(c):
        """One packet: start byte, wLength, then wLength + 6 bytes."""
        data = b""
        while len(data) < 3 or len(data) < 9 + int.from_bytes(data[1:3], "little"):
            more = c.recv(4096)
            if not more:
                return None
            data += more
        return data

    def _answer(self, c):
        try:
            probe = self._request(c)
            if probe is None:
                return
            c.sendall(b"\x06" + probe)  # a probe is a well-formed reply to itself
            while True:
                request = self._request(c)
                if request is None:
                    return
                if self.after_probe == "silent":
                    continue
                # The error marker: the request's command, wCtrl with 0x4000,
                # no records.
                lead, kind, ctrl, rest = request[7:8], request[8:10], int.from_bytes(request[10:12], "little"), \
                    request[12:15]
                body = (8).to_bytes(2, "little") + bytes(2) + request[5:7] + lead + kind + \
                    (ctrl | 0x4000).to_bytes(2, "little") + rest
                crc = scalelink.crc16(body)
                c.sendall(b"\x06\x02" + body + bytes([crc >> 8, crc & 0xFF]))
        except OSError:
            pass

    def close(self):
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()
        for c in self.connections:
            c.close()


@pytest.fixture
def peer_scale():
    started = []

    def start(after_probe):
        started.append(PeerScale(after_probe))
        return started[-1]

    yield start
    for s in started:
        s.close()


# ---- sample records ----------------------------------------------------------------


def master_types():
    return [t for t in catalogue.types() if t.kind == "master"]


def _candidates(t, f, seed):
    """Texts for field f, most telling first: the ends of its range, then
    plainer ones. The library's check picks the first it takes."""
    if f.kind in ("integer", "decimal", "flag"):
        numbers = [f.max, f.min, f.min + (f.max - f.min) // (3 + f.column), f.max - (f.max - f.min) // 5, 1, 0]
        numbers = numbers[seed % 4:] + numbers[:seed % 4]
        texts = [format(Decimal(n).scaleb(-f.decimals), "f") for n in numbers if f.min <= n <= f.max]
        # A decimal that prints fewer places than it holds takes only those.
        return texts + [x[:-1] for x in texts if f.decimals and not x.endswith(".0")] + [""]
    if f.kind == "text":
        texts = ["Äpfel grün<br>苹果 富士", "x" * max(f.max_chars, 1), "Straße 苹果", "A"]
        texts = texts[seed % 4:] + texts[:seed % 4]
        texts = [x[:f.max_chars] for x in texts] if f.max_chars else texts
        # The extra text holds segments, each after its font.
        return texts + ["<p font=1>%s<p font=2>b" % x[:f.max_chars // 2] for x in texts] + [""]
    if f.kind == "code":
        return ["2000001000017"[:f.max_chars], "0" * f.max_chars, "7", ""]
    if f.kind == "other":
        return list(f.choices[seed % max(len(f.choices), 1):]) + list(f.choices) + [""]
    return [""]


def sample_line(t, key, seed=0, delimiter=","):
    """A line of type t that the library takes, with key in its key column:
    each field's most telling text that passes scalelink_check_line."""
    lib = _native.library()
    fields = [f for f in t.fields if 0 <= f.column < t.columns and not (f.column == 0 and t.key_width)]
    choice = {f.name: 0 for f in fields}
    candidates = {f.name: _candidates(t, f, seed) for f in fields}
    for _ in range(200):
        slots = [""] * t.columns
        if t.key_width:
            slots[0] = str(key)
        for f in fields:
            slots[f.column] = candidates[f.name][choice[f.name]]
        line = delimiter.join(slots)
        data = line.encode("utf-8")
        if lib.scalelink_check_line(t.code, data, len(data), delimiter.encode(), 0) == 0:
            return line
        why = lib.scalelink_message(None).decode()
        named = re.match(r"field (\w+):", why)
        assert named and named.group(1) in choice, "%s: %s" % (t.name, why)
        choice[named.group(1)] += 1
    raise AssertionError("no %s line passes its check" % t.name)


def sample_keys(t):
    """Keys at both ends of a type's key range; one record for a type without
    key, or whose key the record sets itself."""
    if not t.key_width or t.key is None:
        return [0]
    largest = min(t.largest_key, t.key.max)
    return [1, 2, largest]


def sample_lines(t, delimiter=","):
    return [sample_line(t, key, seed, delimiter) for seed, key in enumerate(sample_keys(t))]
