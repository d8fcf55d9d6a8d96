#!/usr/bin/env python3
"""thevexv1 DEMO serving Modbus TCP on a loopback port it chooses (VEX_MODBUS=127.0.0.1:0, the port
read from its stderr), read by mbpoll (a real client) and by raw sockets for what no client library
sends.

usage: modbus_check.py BIN WORKDIR
Exits 1 with one FAIL line per fault."""
import os
import re
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from site_peers import board_folder, finish, listening_port, run_board  # noqa: E402

BIN, WORK = os.path.abspath(sys.argv[1]), sys.argv[2]
faults = []


def check(cond, msg):
    if not cond:
        faults.append(msg)
    return cond


def mbpoll(port, *args):
    """mbpoll once, 0-based: (values, stderr)."""
    r = subprocess.run(["mbpoll", "-m", "tcp", "-0", "-1", "-q", "-p", str(port), *args, "127.0.0.1"],
                       capture_output=True, text=True, timeout=20)
    return [int(v) for v in re.findall(r"^\[\d+\]:\s+(-?\d+)", r.stdout, re.M)], r.stderr


def read(port, table, start, count):
    return mbpoll(port, "-t", table, "-r", str(start), "-c", str(count))


def write(port, table, start, value):
    r = subprocess.run(["mbpoll", "-m", "tcp", "-0", "-1", "-q", "-p", str(port), "-t", table, "-r", str(start),
                        "127.0.0.1", str(value)], capture_output=True, text=True, timeout=20)
    return r.stderr


def raw_frame(pdu, tid=1):
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, 1) + pdu


board_folder(WORK)
p = run_board(BIN, WORK, "{enter}{wait 500}3{wait 2000}A{wait 2000}3{wait 2000}R{wait 2500}",
              {"VEX_MODBUS": "127.0.0.1:0"})
port = listening_port(p, "VEX_MODBUS")
if not check(port, "the server never said which port it listens on"):
    p.kill()
    port = 0

# The board, polled until the run ends: the light of point 3 goes through its states in order.
lights, inputs, seqs = [], [], []
held = []
end = time.time() + 90
while p.poll() is None and time.time() < end:
    regs, err = read(port, "3", 0, 10)
    if len(regs) == 10:
        if not lights or lights[-1] != regs[2]:
            lights.append(regs[2])
            bits, _ = read(port, "1", 0, 8)
            inputs.append(bits)
        if not seqs or seqs[-1] != regs[9]:
            seqs.append(regs[9])
        check(regs[:2] + regs[3:8] == [1] * 7 and regs[8] == 0, f"registers {regs}")
        if len(lights) == 2 and not held:
            # Mid-run: writes refused, other addresses refused, eight clients and a ninth.
            for table in ("0", "4"):
                e = write(port, table, 0, 1)
                check("Illegal function" in e, f"a write to table {table} was not refused: {e!r}")
            for table, start, count in (("0", 0, 1), ("4", 0, 1), ("1", 8, 1), ("3", 10, 1), ("3", 5, 6)):
                _, e = read(port, table, start, count)
                check("Illegal data address" in e, f"reading table {table} at {start}: {e!r}")
            for _ in range(8):
                s = socket.create_connection(("127.0.0.1", port), 2)
                s.sendall(raw_frame(b"\x04\x00\x00\x00\x01"))
                check(len(s.recv(64)) == 11, "one of eight clients not served")
                held.append(s)
            ninth, e = read(port, "3", 0, 1)
            check(ninth == [], f"a ninth client was served: {ninth}")
            held.pop().close()
            time.sleep(0.2)
            regs2, _ = read(port, "3", 0, 10)
            check(len(regs2) == 10, "the free place was not taken")
            for s in held:
                s.close()
            # A client that sends and never reads its answers: dropped, the others go on.
            greedy = socket.create_connection(("127.0.0.1", port), 2)
            greedy.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            greedy.setblocking(False)
            burst = b"".join(raw_frame(b"\x04\x00\x00\x00\x0a", i) for i in range(200))
            t_end = time.time() + 10
            dropped = False
            while time.time() < t_end and not dropped:
                try:
                    greedy.send(burst)
                except BlockingIOError:
                    pass
                except OSError:
                    dropped = True
                t0 = time.time()
                ok, _ = read(port, "3", 0, 1)
                if not check(len(ok) == 1 and time.time() - t0 < 2,
                             f"a client was held up by the one that does not read: {ok} {time.time() - t0:.2f} s"):
                    break
            check(dropped, "the client that does not read was kept")
            held.append(greedy)
    time.sleep(0.05)
for s in held:
    s.close()
err = finish(p)
check(p.returncode == 0, f"exit code {p.returncode}: {err!r}")
check(err == f"thevexv1: VEX_MODBUS: listening on 127.0.0.1 port {port}\n".encode(), f"stderr {err!r}")
check(lights == [1, 2, 3, 4, 1], f"point 3's light went {lights}")
check(len(inputs) == 5 and [b[2] for b in inputs] == [0, 1, 1, 0, 0] and all(sum(b) == b[2] for b in inputs),
      f"inputs {inputs}")
check(seqs == [0, 1, 2, 3], f"sequence register went {seqs}")

# The settings: no address or port, and an address in use, each stop the start with one line.
for value, want in (("1502", "VEX_MODBUS: '1502' is not ADDR:PORT"), ("127.0.0.1:", "is not ADDR:PORT")):
    q = run_board(BIN, WORK, "{enter}", {"VEX_MODBUS": value})
    _, err = q.communicate(timeout=30)
    check(q.returncode == 2 and want.encode() in err, f"VEX_MODBUS={value}: {q.returncode} {err!r}")
busy = socket.socket()  # bound and kept: its port stays taken for as long as the test needs it
busy.bind(("127.0.0.1", 0))
busy.listen()
q = run_board(BIN, WORK, "{enter}", {"VEX_MODBUS": f"127.0.0.1:{busy.getsockname()[1]}"})
_, err = q.communicate(timeout=30)
check(q.returncode == 2 and b"VEX_MODBUS: cannot listen on 127.0.0.1 port" in err, f"in use: {q.returncode} {err!r}")
busy.close()

# The port chosen is told in the system log as well: a notice of its own.
log_path = os.path.join(WORK, "log.sock")
log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
log.bind(log_path)
log.settimeout(30)
q = run_board(BIN, WORK, "{enter}{wait 300}", {"VEX_MODBUS": "127.0.0.1:0", "VEX_SYSLOG": "unix:" + log_path,
                                               "VEX_CLOCK": "virtual"})
told = listening_port(q, "VEX_MODBUS")
err = finish(q)
try:
    note = log.recv(4096)
except OSError:
    note = b""
check(told and f"LISTEN [vex@32473 kind=\"LISTEN\"".encode() in note and
      note.endswith(f"VEX_MODBUS: listening on 127.0.0.1 port {told}".encode()) and note.startswith(b"<133>1 "),
      f"the system log's notice: {note!r} (stderr {err!r})")
log.close()

for f in faults:
    print("FAIL:", f)
sys.exit(1 if faults else 0)
