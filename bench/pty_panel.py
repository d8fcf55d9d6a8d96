"""Programs on a pseudo-terminal of 80x25, as the whole-process benchmarks drive them.

PtyProcess(argv, cwd) starts any program on a fresh terminal (raw=True first puts the line in raw
mode, no echo, for a program such as cat that sets no mode itself) and collects everything it writes.
Panel(build, mode, files, env) writes the data files into a fresh folder, starts build/thevexv1 MODE
there with sound off and the real clock. The benchmarks then type keys, wait for the bytes of an
effect and time the wait. With stderr_file stderr goes to that file instead (for a line it writes
while it runs, such as the port it listens on).
"""
import fcntl, os, select, struct, subprocess, tempfile, termios, time, tty


class PtyProcess:
    def __init__(self, argv, cwd, env=None, stderr_file=None, raw=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        if raw:
            tty.setraw(slave)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        err = open(stderr_file, "wb") if stderr_file else slave
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=err,
                                     preexec_fn=own_terminal, close_fds=True)
        os.close(slave)
        if stderr_file:
            err.close()
        self.out = bytearray()

    def mark(self):
        return len(self.out)

    def key(self, data):
        os.write(self.master, data)

    def pump(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if r:
            try:
                self.out.extend(os.read(self.master, 65536))
            except OSError:
                pass

    def wait_for(self, needle, since, limit, must=True):
        """The moment NEEDLE arrived after byte SINCE; None (or the end of the run) after LIMIT s."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.out.find(needle, since) >= 0:
                return time.monotonic()
            self.pump(0.0005)
        if not must:
            return None
        raise SystemExit("timed out waiting for %r; output since %r"
                         % (needle, bytes(self.out[since:since + 600])))

    def settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.01)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.master)


class Panel(PtyProcess):
    def __init__(self, build, mode, files, env=None, stderr_file=None):
        self.work = tempfile.mkdtemp(prefix="vexpty-")
        for name, data in files.items():
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)
        full = dict(os.environ, TERM="xterm-256color", VEX_SOUND="none", VEX_CONSOLE="terminal")
        for k in ("VEX_CLOCK", "VEX_KEYS", "VEX_START", "VEX_SCREEN", "VEX_QUIET_IDLE", "VEX_GAMEPORT"):
            full.pop(k, None)
        full.update(env or {})
        super().__init__([os.path.join(build, "thevexv1"), mode], self.work, full, stderr_file)

    def path(self, name):
        return os.path.join(self.work, name)

    def board_up(self, banner, limit=30):
        """Waits for the start screen's `banner`, presses Enter and lets the board come up and settle."""
        self.wait_for(banner, 0, limit)
        self.settle(0.3)
        self.key(b"\r")
        self.wait_for(b"Current Time", 0, 10)
        self.settle(1.0)

    def close(self):
        super().close()
        for name in os.listdir(self.work):
            os.unlink(os.path.join(self.work, name))
        os.rmdir(self.work)


SILENT_SETUP = b"0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"  # styles 0, voice off, sequence F
# DEMO's round of one point: alarm, acknowledged (the cell's shading), returned, reset.
DEMO_STEPS = [(b"3", b"AL"), (b"a", "\u2593".encode()), (b"3", b"RN"), (b"r", b"NO")]
LEGENDS = b"One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n"


def time_steps(panel, steps, cycles):
    """Presses each step's key and times it until its effect shows, `cycles` rounds: the samples in
    milliseconds by step, and how many presses had to be made again (one the loop was too busy to
    take, pressed again as an operator would; the second press is timed)."""
    samples = {"key %s -> %s" % (k.decode(), e.decode()): [] for k, e in steps}
    repeated = 0
    for _ in range(cycles):
        for key, effect in steps:
            mark = panel.mark()
            t0 = time.monotonic()
            panel.key(key)
            t1 = panel.wait_for(effect, mark, 0.5, must=False)
            if t1 is None:
                repeated += 1
                mark = panel.mark()
                t0 = time.monotonic()
                panel.key(key)
                t1 = panel.wait_for(effect, mark, 5)
            samples["key %s -> %s" % (key.decode(), effect.decode())].append((t1 - t0) * 1000)
            panel.settle(0.1)
    return samples, repeated


def report(label, samples):
    """One line per effect and one for all, in milliseconds."""
    for name, v in samples.items():
        v = sorted(v)
        print("%s%-11s median %6.2f ms  max %6.2f ms" % (label, name, v[len(v) // 2], v[-1]))
    allms = sorted(x for v in samples.values() for x in v)
    print("%sall %d: median %.2f ms, p95 %.2f ms, max %.2f ms (goal < 20 ms)"
          % (label, len(allms), allms[len(allms) // 2], allms[int(len(allms) * 0.95) - 1], allms[-1]))


def spread(v):
    """Median, p95, p99 and max of a list of milliseconds."""
    v = sorted(v)
    at = lambda q: v[min(len(v) - 1, max(0, int(round(q * len(v))) - 1))]
    return {"p50": v[len(v) // 2], "p95": at(0.95), "p99": at(0.99), "max": v[-1]}
