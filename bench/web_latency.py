#!/usr/bin/env python3
"""The web view under load, DEMO mode on a pseudo-terminal, real clock, no sound, all in one run:

1. key at the terminal -> the change at the terminal, with no viewer;
2. the same with 16 viewers reading /events, and key -> the change at one of them (an SSE client),
   the time to the first event that carries the effect;
3. the program's CPU over a steady board (no key) with no viewer and with 16 viewers.

Keys cycle point 3: 3 -> "AL", A -> the acknowledged block, 3 -> "RN", R -> "NO".
Usage: bench/web_latency.py [build-dir] [cycles] [idle-seconds]
"""
import os, re, socket, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import LEGENDS, SILENT_SETUP, Panel  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 25
idle_s = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
VIEWERS = 16

port = None  # the view's, as it says on stderr (VEX_WEB=127.0.0.1:0: a port the system chooses)


def listening_port(path, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        with open(path, "rb") as f:
            m = re.search(rb"^thevexv1: VEX_WEB: listening on 127\.0\.0\.1 port (\d+)$", f.read(), re.M)
        if m:
            return int(m.group(1))
        time.sleep(0.05)
    raise SystemExit("the web view never said its port")


class Viewer(threading.Thread):
    """An SSE client that keeps every event with the moment it arrived."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: bench\r\n\r\n")
        self.events = []  # (time, bytes)
        self.lock = threading.Lock()
        self.buf = b""
        self.start()

    def run(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic()
            self.buf += data
            while b"\n\n" in self.buf:
                ev, self.buf = self.buf.split(b"\n\n", 1)
                with self.lock:
                    self.events.append((now, ev))

    def first_after(self, t0, needle, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            with self.lock:
                for t, ev in self.events:
                    if t >= t0 and needle in ev:
                        return t
            time.sleep(0.0005)
        return None

    def close(self):
        self.sock.close()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stats(v):
    v = sorted(v)
    return "median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (n=%d)" % (
        v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.99))], v[-1], len(v))


# At a viewer: the changed cell, by its index from 0 (row 12: code at column 16, status at 10).
CODE, STATUS = 11 * 80 + 15, 11 * 80 + 9
steps = [(b"3", b"AL", b'[%d,"A",' % CODE), (b"a", "\u2593".encode(), ('[%d,"\u2593",' % STATUS).encode()),
         (b"3", b"RN", b'[%d,"R",' % CODE), (b"r", b"NO", b'[%d,"N",' % CODE)]


def cycle_keys(p, viewer=None):
    screen, web = [], []
    for _ in range(cycles):
        for key, effect, sse in steps:
            for attempt in range(2):  # a press not taken while the loop was busy is pressed again
                mark = p.mark()
                t0 = time.monotonic()
                p.key(key)
                t1 = p.wait_for(effect, mark, 0.5 if attempt == 0 else 5, must=attempt == 1)
                if t1 is not None:
                    break
            screen.append((t1 - t0) * 1000)
            if viewer:
                t2 = viewer.first_after(t0, sse, 5)
                if t2 is None:
                    raise SystemExit("the viewer never saw %r" % sse)
                web.append((t2 - t0) * 1000)
            p.settle(0.1)
    return screen, web


errors = tempfile.NamedTemporaryFile(prefix="vex-web-latency-", suffix=".err", delete=False).name
p = Panel(build, "DEMO", {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS}, {"VEX_WEB": "127.0.0.1:0"},
          stderr_file=errors)
viewers = []
try:
    port = listening_port(errors)
    p.board_up(b"DEMO MODE")

    screen0, _ = cycle_keys(p)
    viewers = [Viewer() for _ in range(VIEWERS)]
    p.settle(1.0)
    screen16, web16 = cycle_keys(p, viewers[0])
    print("key -> terminal, no viewer:     " + stats(screen0))
    print("key -> terminal, %d viewers:    " % VIEWERS + stats(screen16))
    print("key -> SSE client, %d viewers:  " % VIEWERS + stats(web16))

    for v in viewers:
        v.close()
    viewers = []
    p.settle(3.0)  # the cut viewers leave
    c0 = cpu_seconds(p.proc.pid)
    p.settle(idle_s)
    idle0 = (cpu_seconds(p.proc.pid) - c0) / idle_s * 100
    viewers = [Viewer() for _ in range(VIEWERS)]
    p.settle(2.0)
    c0 = cpu_seconds(p.proc.pid)
    p.settle(idle_s)
    idle16 = (cpu_seconds(p.proc.pid) - c0) / idle_s * 100
    beats = sum(1 for t, ev in viewers[0].events if b"event: beat" in ev)
    print("steady board CPU over %.0f s: no viewer %.2f%%, %d viewers %.2f%% (one viewer heard %d beats)"
          % (idle_s, idle0, VIEWERS, idle16, beats))
finally:
    for v in viewers:
        v.close()
    p.close()
    os.unlink(errors)
