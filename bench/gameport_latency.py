#!/usr/bin/env python3
"""Time from a change of GAMEPORT.SIM to its effect on the terminal, ALARM mode, real clock.

Runs build/thevexv1 ALARM with the simulator on a pseudo-terminal of 80x25, sound off and silent
settings (alarm and reset styles 0, voice off, sequence F), so what is measured is the input path
(inotify, the pass, the renderer) and not the sound that the system plays before it moves on. Each
cycle closes contact 3 (timed until "AL" arrives), presses A, opens it (timed until "RN") and
presses R. Run once with VEX_QUIET_IDLE=off as the baseline and once without.
Goal: under 20 ms.   Usage: bench/gameport_latency.py [build-dir] [cycles]
"""
import fcntl, os, select, struct, subprocess, sys, tempfile, termios, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def run(quiet):
    work = tempfile.mkdtemp(prefix="vexgp-")
    files = {
        "SETUP.DAT": b"0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n",
        "LEGEND.DAT": b"One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n",
        "IOSET.DAT": b"50\r\n100\r\n150\r\n" * 4,
        "GAMEPORT.SIM": b"00000000\n",
    }
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    sim = os.path.join(work, "GAMEPORT.SIM")
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", VEX_SOUND="none", VEX_CONSOLE="terminal", VEX_GAMEPORT="sim")
    for k in ("VEX_CLOCK", "VEX_KEYS", "VEX_START", "VEX_SCREEN", "VEX_QUIET_IDLE"):
        env.pop(k, None)
    if not quiet:
        env["VEX_QUIET_IDLE"] = "off"

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([os.path.join(build, "thevexv1"), "ALARM"], cwd=work, env=env, stdin=slave,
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

    def wait_for(needle, since, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if out.find(needle, since) >= 0:
                return time.monotonic()
            pump(0.0005)
        raise SystemExit("timed out waiting for %r" % needle)

    def settle(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pump(0.01)

    def contacts(text):
        with open(sim, "wb") as f:
            f.write(text)

    try:
        wait_for(b"ANNUNCIATOR ***", 0, 60)
        settle(0.3)
        os.write(master, b"\r")
        wait_for(b"Current Time", 0, 10)
        settle(1.0)
        samples = {"AL": [], "RN": []}
        for _ in range(cycles):
            mark = len(out)
            t0 = time.monotonic()
            contacts(b"00100000\n")
            samples["AL"].append((wait_for(b"AL", mark, 5) - t0) * 1000)
            settle(0.2)
            os.write(master, b"a")
            settle(0.3)
            mark = len(out)
            t0 = time.monotonic()
            contacts(b"00000000\n")
            samples["RN"].append((wait_for(b"RN", mark, 5) - t0) * 1000)
            settle(0.3)  # R counts once the return is painted
            os.write(master, b"r")
            wait_for(b"NO", mark, 5)
            settle(0.2)
        allms = sorted(samples["AL"] + samples["RN"])
        label = "quiet idle on " if quiet else "quiet idle off"
        for k in ("AL", "RN"):
            v = sorted(samples[k])
            print("%s: file -> %s median %6.2f ms  max %6.2f ms" % (label, k, v[len(v) // 2], v[-1]))
        print("%s: all %d changes: median %.2f ms, p95 %.2f ms, max %.2f ms (goal < 20 ms)"
              % (label, len(allms), allms[len(allms) // 2], allms[int(len(allms) * 0.95) - 1], allms[-1]))
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
        for name in os.listdir(work):
            os.unlink(os.path.join(work, name))
        os.rmdir(work)


run(False)
run(True)
