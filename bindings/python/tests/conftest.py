"""Simulated scales for the tests: the scalelink program's sim subcommand,
started as a process on a free loopback port."""

import os
import socket
import subprocess
import sys
import threading
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
# The package under test is the one in this tree unless an installed one is asked for.
if os.environ.get("SCALELINK_TEST_INSTALLED") != "1":
    sys.path.insert(0, str(ROOT / "bindings" / "python"))

PROGRAM = os.environ.get("SCALELINK_PROGRAM", str(ROOT / "build" / "release" / "tools" / "scalelink"))
os.environ.setdefault("SCALELINK_LIBRARY", str(ROOT / "build" / "release" / "libscalelink.so.1"))


class Simulator:
    """`scalelink sim --port 0` with extra options; port is the one it chose."""

    def __init__(self, *options):
        self.process = subprocess.Popen([PROGRAM, "sim", "--port", "0", *options], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        first = []
        reader = threading.Thread(target=lambda: first.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(10)
        line = first[0] if first else ""
        if "listening on 127.0.0.1:" not in line:
            self.stop()
            raise RuntimeError("the simulator did not start: %r" % line)
        self.port = int(line.split("127.0.0.1:")[1].split()[0])
        # Drain what it prints later so that it never blocks on a full pipe.
        threading.Thread(target=self.process.stdout.read, daemon=True).start()

    @property
    def line(self) -> str:
        return "n:127.0.0.1:%d" % self.port

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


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


class SilentScale:
    """A peer that answers the first request (the probe) with the status byte
    6, which asks for no second probe, and then never answers again."""

    def __init__(self):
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
                threading.Thread(target=self._answer_once, args=(c,), daemon=True).start()
        except OSError:
            pass

    @staticmethod
    def _answer_once(c):
        try:
            if c.recv(4096):
                c.sendall(b"\x06" + bytes(17))
            while c.recv(4096):
                pass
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
def silent_scale():
    s = SilentScale()
    yield s
    s.close()
