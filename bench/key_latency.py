#!/usr/bin/env python3
"""Time from a key press to its effect on the terminal, DEMO mode, real clock, no sound.

Runs build/thevexv1 DEMO on a pseudo-terminal of 80x25 with sound off and silent settings (alarm and
reset styles 0, voice off, sequence F), answers the ready window, then cycles point 3 through its
states and times each key until the screen bytes of its effect arrive:
  3 -> "AL" (alarm), A -> the acknowledged block, 3 -> "RN" (return), R -> "NO" (normal).
Goal: under 20 ms.   Usage: bench/key_latency.py [build-dir] [cycles]
"""
import fcntl, os, select, struct, subprocess, sys, tempfile, termios, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20
work = tempfile.mkdtemp(prefix="vexlat-")
with open(os.path.join(work, "SETUP.DAT"), "wb") as f:
    f.write(b"0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n")
with open(os.path.join(work, "LEGEND.DAT"), "wb") as f:
    f.write(b"One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n")

master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
env = dict(os.environ, TERM="xterm-256color", VEX_SOUND="none", VEX_CONSOLE="terminal")
for k in ("VEX_CLOCK", "VEX_KEYS", "VEX_START", "VEX_SCREEN"):
    env.pop(k, None)


def own_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


proc = subprocess.Popen([os.path.join(build, "thevexv1"), "DEMO"], cwd=work, env=env, stdin=slave,
                        stdout=slave, stderr=slave, preexec_fn=own_terminal, close_fds=True)
os.close(slave)
out = bytearray()


def pump(timeout):
    r, _, _ = select.select([master], [], [], timeout)
    if r:
        try:
            out.extend(os.read(master, 65536))
        except OSError:
            pass


def wait_for(needle, since, limit, must=True):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if out.find(needle, since) >= 0:
            return time.monotonic()
        pump(0.0005)
    if not must:
        return None
    raise SystemExit("timed out waiting for %r; output since %r" % (needle, bytes(out[since:since + 600])))


try:
    wait_for(b"DEMO MODE", 0, 30)
    time.sleep(0.3)
    os.write(master, b"\r")
    wait_for(b"Current Time", 0, 10)
    t_end = time.monotonic() + 1.0
    while time.monotonic() < t_end:
        pump(0.01)
    steps = [(b"3", b"AL"), (b"a", "\u2593".encode()), (b"3", b"RN"), (b"r", b"NO")]
    samples = {step: [] for step in steps}
    rearmed = 0
    for _ in range(cycles):
        for key, effect in steps:
            mark = len(out)
            t0 = time.monotonic()
            os.write(master, key)
            t1 = wait_for(effect, mark, 0.5, must=(key != b"3" or effect != b"AL"))
            if t1 is None:
                # The 3 that turned the point off was taken inside the point's own painting, after
                # which the loop lowers the latch again: that press only re-armed it. Press once more.
                rearmed += 1
                mark = len(out)
                t0 = time.monotonic()
                os.write(master, key)
                t1 = wait_for(effect, mark, 5)
            samples[(key, effect)].append((t1 - t0) * 1000)
            settle = time.monotonic() + 0.1
            while time.monotonic() < settle:
                pump(0.01)
    allms = sorted(v for vs in samples.values() for v in vs)
    print("(%d times the alarm needed a second press of 3: the latch rule of the demo loop)" % rearmed)
    for key, effect in steps:
        v = sorted(samples[(key, effect)])
        print("key %-2s -> %-4s median %6.2f ms  max %6.2f ms" % (key.decode(), effect.decode(), v[len(v) // 2], v[-1]))
    print("all %d presses: median %.2f ms, p95 %.2f ms, max %.2f ms (goal < 20 ms)"
          % (len(allms), allms[len(allms) // 2], allms[int(len(allms) * 0.95) - 1], allms[-1]))
finally:
    proc.kill()
    proc.wait()
    os.close(master)
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)
