"""Real peers for the site links' end-to-end tests: a mosquitto broker on a loopback port,
mosquitto_sub/mosquitto_pub as its clients, and thevexv1 runs in DEMO mode with a real clock.

No port is ever probed and then bound again (another process may take it between): the panel's
servers listen on port 0 and say which port they got (listening_port), and a broker started here
tries another port when its own is taken."""
import getpass
import json
import os
import random
import re
import select
import signal
import subprocess
import time

LEGENDS = [b"Front Door", b"Back Door", b'Pump "A" \x01', b"Garage", b"Smoke", b"Water", b"Freezer", b"Event"]


def broker_port():
    """A port for a broker to try: below the range the kernel hands out for port 0 and outgoing
    connections, so only a program that names it can take it (and then the broker tries another)."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    low = max(low, 12000)
    return random.randrange(10000, low)


def listening_port(proc, setting, timeout=60.0):
    """The port a thevexv1 started by run_board says it listens on ("thevexv1: VEX_WEB: listening on
    127.0.0.1 port 41234"), read from its stderr as it comes; what was read is kept in proc.early
    (see finish). None when the program ended, or the line did not come in time."""
    want = re.compile(rb"^thevexv1: " + re.escape(setting.encode()) + rb": listening on .* port (\d+)$", re.M)
    fd = proc.stderr.fileno()
    end = time.time() + timeout
    while time.time() < end:
        m = want.search(proc.early)
        if m:
            return int(m.group(1))
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            proc.early += chunk
    return None


def finish(proc, timeout=60):
    """Waits for the run's end: its whole stderr, with what listening_port read of it first."""
    _, err = proc.communicate(timeout=timeout)
    return proc.early + (err or b"")


def wait_listening_file(path, setting, timeout=60.0):
    """The same for a program whose stderr goes to a file."""
    want = re.compile(r"^thevexv1: " + re.escape(setting) + r": listening on .* port (\d+)$", re.M)
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                m = want.search(f.read())
            if m:
                return int(m.group(1))
        except OSError:
            pass
        time.sleep(0.05)
    return None


def board_folder(work, recording=b"0"):
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "SETUP.DAT"), "wb") as f:
        f.write(b"1\r\n2\r\n0\r\n" + recording + b"\r\n1\r\n0\r\n0\r\n")
    open(os.path.join(work, "EVENT.DAT"), "wb").close()
    with open(os.path.join(work, "LEGEND.DAT"), "wb") as f:
        f.write(b"\r\n".join(LEGENDS) + b"\r\n")


class Broker:
    """mosquitto on 127.0.0.1; extra lines go into its configuration. A port taken by another
    program is no failure: the broker starts again on another one (self.port says which)."""

    def __init__(self, work, extra=""):
        self.work, self.extra = work, extra
        self.port = broker_port()
        self.proc = None
        self.start()

    def _start_once(self):
        """True once mosquitto says it runs; False when its port is taken; raises on anything else."""
        conf = os.path.join(self.work, "mosquitto.conf")
        with open(conf, "w") as f:
            # Started as root, mosquitto would become the user "mosquitto", who cannot read the
            # test's private folder: it stays the user who runs the test.
            f.write(f"listener {self.port} 127.0.0.1\npersistence false\nuser {getpass.getuser()}\n{self.extra}")
            if "allow_anonymous" not in self.extra:
                f.write("allow_anonymous true\n")
        path = os.path.join(self.work, "broker.log")
        start = os.path.getsize(path) if os.path.exists(path) else 0
        self.log = open(path, "ab")
        self.proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=self.log, stderr=self.log)
        end = time.time() + 60
        while time.time() < end:
            with open(path, "rb") as f:
                f.seek(start)
                said = f.read()
            if self.proc.poll() is not None:
                self.proc = None
                if b"Address already in use" in said:
                    return False
                raise RuntimeError(f"the broker did not start: {said.decode(errors='replace')}")
            if b" running" in said:
                return True
            time.sleep(0.02)
        raise RuntimeError("the broker did not start within 60 s")

    def start(self, same_port=False):
        """Starts it; with same_port (a broker coming back, for clients that know its port) on the
        port it had, waiting while another program holds it."""
        for _ in range(50):
            if self._start_once():
                return
            if same_port:
                time.sleep(0.2)
            else:
                self.port = broker_port()
        raise RuntimeError(f"the broker found no free port (last {self.port})")

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def pause(self):
        if self.proc:
            self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        if self.proc:
            self.proc.send_signal(signal.SIGCONT)


class Subscriber:
    """mosquitto_sub on every topic of the test, QoS 1: lines of retain flag, QoS, topic, payload."""

    def __init__(self, broker, topics=("thevex/status", "thevex/point/+", "thevex/line/+", "thevex/event",
                                       "homeassistant/#"), args=()):
        cmd = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-v", "-F", "%r %q %t %p"]
        for t in topics:
            cmd += ["-t", t]
        # Subscribed once a message on a topic of its own comes back (all topics are granted at once).
        self.probe = f"vex-test/ready/{os.getpid()}/{time.monotonic_ns()}"
        cmd += ["-t", self.probe]
        self.out = []
        self.proc = subprocess.Popen(cmd + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.buf = b""
        self.subscribed = False
        end = time.time() + 30
        while not self.subscribed and time.time() < end and self.proc.poll() is None:
            publish(broker, self.probe, "ready", extra=list(args))
            until = time.time() + 0.5
            while not self.subscribed and time.time() < until:
                self.poll()
                time.sleep(0.01)
        if not self.subscribed:
            raise RuntimeError("mosquitto_sub was not subscribed within 30 s")

    def poll(self):
        try:
            chunk = self.proc.stdout.read()
        except BlockingIOError:
            chunk = None
        if chunk:
            self.buf += chunk
            *lines, self.buf = self.buf.split(b"\n")
            for line in lines:
                retain, qos, topic, payload = (line.decode("utf-8").split(" ", 3) + [""])[:4]
                if topic == self.probe:
                    self.subscribed = True
                    continue
                self.out.append((retain == "1", int(qos), topic, payload))
        return self.out

    def wait_for(self, pred, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            for m in self.poll():
                if pred(m):
                    return m
            time.sleep(0.02)
        return None

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.poll()
        return self.out


def retained(broker, topics=("thevex/#", "homeassistant/#"), wait=1.5):
    """What a new subscriber is given at once: the retained messages, topic -> payload."""
    cmd = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-v", "-W", str(int(wait)), "-F", "%r %t %p"]
    for t in topics:
        cmd += ["-t", t]
    out = subprocess.run(cmd, capture_output=True, timeout=30).stdout.decode("utf-8")
    got = {}
    for line in out.splitlines():
        r, topic, payload = line.split(" ", 2)
        if r == "1":
            got[topic] = payload
    return got


def publish(broker, topic, payload, retain=False, extra=()):
    cmd = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-t", topic]
    cmd += ["-r"] if retain else []
    cmd += list(extra)
    if isinstance(payload, bytes):
        subprocess.run(cmd + ["-s"], input=payload, check=True, timeout=10)
    else:
        subprocess.run(cmd + ["-m", payload], check=True, timeout=10)


def run_board(bin_path, work, keys, env=None, mode="DEMO"):
    full = dict(os.environ, VEX_CONSOLE="headless", VEX_SOUND="none", VEX_KEYS=keys,
                VEX_SCREEN=os.path.join(work, "screen.txt"))
    full.update(env or {})
    proc = subprocess.Popen([bin_path, mode], env=full, cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    proc.early = b""  # stderr read early by listening_port
    return proc


def point(payload):
    return json.loads(payload)
