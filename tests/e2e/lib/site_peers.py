"""Real peers for the site links' end-to-end tests: a mosquitto broker on a free loopback port,
mosquitto_sub/mosquitto_pub as its clients, and thevexv1 runs in DEMO mode with a real clock."""
import getpass
import json
import os
import signal
import socket
import subprocess
import time

LEGENDS = [b"Front Door", b"Back Door", b'Pump "A" \x01', b"Garage", b"Smoke", b"Water", b"Freezer", b"Event"]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def board_folder(work, recording=b"0"):
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "SETUP.DAT"), "wb") as f:
        f.write(b"1\r\n2\r\n0\r\n" + recording + b"\r\n1\r\n0\r\n0\r\n")
    open(os.path.join(work, "EVENT.DAT"), "wb").close()
    with open(os.path.join(work, "LEGEND.DAT"), "wb") as f:
        f.write(b"\r\n".join(LEGENDS) + b"\r\n")


class Broker:
    """mosquitto on 127.0.0.1:port; extra lines go into its configuration."""

    def __init__(self, work, port=None, extra=""):
        self.work, self.port, self.extra = work, port or free_port(), extra
        self.proc = None
        self.start()

    def start(self):
        conf = os.path.join(self.work, "mosquitto.conf")
        with open(conf, "w") as f:
            # Started as root, mosquitto would become the user "mosquitto", who cannot read the
            # test's private folder: it stays the user who runs the test.
            f.write(f"listener {self.port} 127.0.0.1\npersistence false\nuser {getpass.getuser()}\n{self.extra}")
            if "allow_anonymous" not in self.extra:
                f.write("allow_anonymous true\n")
        self.log = open(os.path.join(self.work, "broker.log"), "ab")
        self.proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=self.log, stderr=self.log)
        if not wait_port(self.port):
            raise RuntimeError("the broker did not start")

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
        self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)


class Subscriber:
    """mosquitto_sub on every topic of the test, QoS 1: lines of retain flag, QoS, topic, payload."""

    def __init__(self, broker, topics=("thevex/status", "thevex/point/+", "thevex/line/+", "thevex/event",
                                       "homeassistant/#"), args=()):
        cmd = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-v", "-F", "%r %q %t %p"]
        for t in topics:
            cmd += ["-t", t]
        self.out = []
        self.proc = subprocess.Popen(cmd + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.buf = b""
        time.sleep(0.3)  # subscribed before the test goes on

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
    return subprocess.Popen([bin_path, mode], env=full, cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def point(payload):
    return json.loads(payload)
