#!/usr/bin/env python3
"""The Modbus link under valgrind (memcheck): the malformed frames of the frame-length fault (short
bodies after a full read, a short frame followed by another, junk after a function-4 body, function
codes of 0x80 and more) and N random frames, sent to thevexv1 DEMO serving on a loopback port it
chooses. Prints valgrind's error count (the goal is 0) and how many frames were answered or closed.

usage: bench/modbus_valgrind.py [build-dir] [random-frames]   (default build, 100000)"""
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e", "lib"))
from site_peers import board_folder  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000


def mbap(body, tid=1, length=None):
    return struct.pack(">HHH", tid, 0, len(body) if length is None else length) + body


FIXED = [
    [mbap(b"\x01\x04\x00\x00\x00\x0a"), bytes.fromhex("0002000000020104")],   # full read, then length 2
    [mbap(b"\x01\x04\x00\x00\x00\x0a"), bytes.fromhex("000200000003010400")],  # length 3
    [mbap(b"\x01\x02\x00\x00\x00\x08"), bytes.fromhex("0002000000020102")],   # function 2, length 2
    [bytes.fromhex("0002000000020104") + mbap(b"\x01\x04\x00\x00\x00\x0a")],  # short, then another
    [mbap(b"\x01\x04\x00\x00\x00\x0a" + bytes(253))],                            # junk after the body
    [mbap(b"\x01\x84\x00\x00\x00\x01")], [mbap(b"\x01\x80")], [mbap(b"\x01\xff\x00")],
]


def main():
    if not shutil.which("valgrind"):
        print("valgrind is needed: apt-get install valgrind")
        return 1
    with tempfile.TemporaryDirectory() as work:
        board_folder(work)
        log = os.path.join(work, "valgrind.log")
        err = open(os.path.join(work, "stderr.txt"), "wb")
        env = dict(os.environ, VEX_CONSOLE="headless", VEX_SOUND="none", VEX_MODBUS="127.0.0.1:0",
                   VEX_KEYS="{enter}{wait 3600000}", VEX_SCREEN=os.path.join(work, "screen.txt"))
        p = subprocess.Popen(["valgrind", "--error-exitcode=0", f"--log-file={log}", os.path.join(build, "thevexv1"),
                              "DEMO"], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=err)
        port = None
        end = time.time() + 120
        while time.time() < end and port is None:
            m = re.search(rb"VEX_MODBUS: listening on .* port (\d+)", open(os.path.join(work, "stderr.txt"), "rb").read())
            port = int(m.group(1)) if m else None
            time.sleep(0.2)
        if port is None:
            p.kill()
            print("the server never said its port")
            return 1
        rng = random.Random(2026)
        frames = list(FIXED)
        for _ in range(count):
            kind = rng.randrange(4)
            if kind == 0:    # a well-formed read of any function, address and quantity
                body = bytes([rng.randrange(256), rng.randrange(1, 8)]) + struct.pack(">HH", rng.randrange(20),
                                                                                    rng.randrange(130))
                frames.append([mbap(body)])
            elif kind == 1:  # a header whose length lies
                body = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 12)))
                frames.append([mbap(body, length=rng.randrange(0, 300))])
            else:            # any bytes after a plausible header
                body = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
                frames.append([mbap(body)])
        # Each on a connection of its own, ended by the client: what the server answers, then its close.
        answered = 0
        t0 = time.time()
        for parts in frames:
            with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
                try:
                    for part in parts:
                        s.sendall(part)
                    s.shutdown(socket.SHUT_WR)
                    got = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        got += chunk
                except (ConnectionResetError, BrokenPipeError):
                    got = b""
                answered += bool(got)
        closed = len(frames) - answered
        took = time.time() - t0
        p.terminate()
        p.wait(120)
        text = open(log).read()
        m = re.findall(r"ERROR SUMMARY: (\d+) errors", text)
        errors = int(m[-1]) if m else -1
        print(f"{len(frames)} frames ({len(FIXED)} fixed, {count} random) in {took:.0f} s: {answered} answered, "
              f"{closed} closed unanswered; valgrind: {errors} errors")
        if errors != 0:
            print(text[-4000:])
        return 0 if errors == 0 else 1


sys.exit(main())
