#!/usr/bin/env python3
"""The site links seen from outside, on the real program (DEMO, real clock, no sound, pseudo-terminal).

1. From a point's change on the board (its cells reach the terminal) to the MQTT message at a
   subscriber (mosquitto_sub on a broker started here) and to the Modbus input register (a client
   polling every millisecond): median and p99 over every change of point 3 (AL, AA, RN, NO).
2. Key-to-screen time (3 -> AL, A -> acknowledged, 3 -> RN, R -> NO) of three panels side by side in
   the same run, measured in turn: every link off; MQTT to a broker stopped with SIGSTOP; Modbus
   with eight clients polling every 10 ms.

Usage: bench/site_latency.py [build-dir] [cycles]     (needs mosquitto and mosquitto_sub)
"""
import os, signal, socket, struct, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_panel import LEGENDS, SILENT_SETUP, Panel  # noqa: E402

# The tests' own peers: a broker that tries another port when its own is taken, and the port a
# panel says it listens on (VEX_MODBUS=127.0.0.1:0).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
from site_peers import Broker, wait_listening_file  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 20
FILES = {"SETUP.DAT": SILENT_SETUP, "LEGEND.DAT": LEGENDS}
STEPS = [(b"3", b"AL", 2), (b"a", "\u2593".encode(), 3), (b"3", b"RN", 4), (b"r", b"NO", 1)]


def modbus_ask(sock, tid):
    sock.sendall(struct.pack(">HHHBBHH", tid & 0xFFFF, 0, 6, 1, 4, 0, 10))
    data = b""
    while len(data) < 29:
        chunk = sock.recv(64)
        if not chunk:
            raise OSError("closed")
        data += chunk
    return struct.unpack(">10H", data[9:29])


def stats(v):
    v = sorted(v)
    return "median %6.2f ms  p99 %6.2f ms  max %6.2f ms  (n=%d)" % (
        v[len(v) // 2], v[min(len(v) - 1, int(len(v) * 0.99))], v[-1], len(v))


def start_panel(env):
    """A panel on a terminal; with VEX_MODBUS=127.0.0.1:0, p.modbus is the port it says it got."""
    errors = os.path.join(work, "panel-%d.err" % len(os.listdir(work)))
    p = Panel(build, "DEMO", FILES, env, stderr_file=errors)
    p.modbus = wait_listening_file(errors, "VEX_MODBUS") if "VEX_MODBUS" in env else None
    if "VEX_MODBUS" in env and p.modbus is None:
        raise SystemExit("the Modbus server never said its port")
    p.board_up(b"DEMO MODE", 60)
    return p


def press(p, key, effect):
    """Key-to-screen time in ms (a press the busy loop did not take is pressed again, as by hand)."""
    mark = p.mark()
    t0 = time.monotonic()
    p.key(key)
    t1 = p.wait_for(effect, mark, 0.5, must=False)
    if t1 is None:
        mark = p.mark()
        t0 = time.monotonic()
        p.key(key)
        t1 = p.wait_for(effect, mark, 5)
    return t0, t1


work = tempfile.mkdtemp(prefix="vexsite-")
broker = Broker(work)
bport = broker.port
procs = []
try:
    # 1. Change to message and to register.
    panel = start_panel({"VEX_MQTT": "127.0.0.1:%d" % bport, "VEX_MODBUS": "127.0.0.1:0"})
    mport = panel.modbus
    sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(bport), "-t", "thevex/point/3"],
                           stdout=subprocess.PIPE, bufsize=0)
    procs.append(sub)
    mqtt_seen = []  # (time, light)
    reg_seen = []
    stop = threading.Event()

    def read_mqtt():
        for line in iter(sub.stdout.readline, b""):
            t = time.monotonic()
            light = int(line.split(b'"light":')[1].split(b"}")[0])
            mqtt_seen.append((t, light))

    def poll_modbus():
        s = socket.create_connection(("127.0.0.1", mport))
        last, tid = None, 0
        while not stop.is_set():
            tid += 1
            light = modbus_ask(s, tid)[2]
            if light != last:
                reg_seen.append((time.monotonic(), light))
                last = light
            time.sleep(0.001)
        s.close()

    threads = [threading.Thread(target=read_mqtt, daemon=True), threading.Thread(target=poll_modbus, daemon=True)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    to_mqtt, to_modbus = [], []
    for _ in range(cycles):
        for key, effect, light in STEPS:
            m0, r0 = len(mqtt_seen), len(reg_seen)
            _, t_screen = press(panel, key, effect)
            end = time.monotonic() + 2
            while time.monotonic() < end:
                m = [t for t, l in mqtt_seen[m0:] if l == light]
                r = [t for t, l in reg_seen[r0:] if l == light]
                if m and r:
                    to_mqtt.append((m[0] - t_screen) * 1000)
                    to_modbus.append((r[0] - t_screen) * 1000)
                    break
                time.sleep(0.001)
            panel.settle(0.1)
    stop.set()
    panel.close()
    print("point change on the board -> MQTT message at a subscriber: %s" % stats(to_mqtt))
    print("point change on the board -> Modbus input register:        %s" % stats(to_modbus))

    # 2. Key-to-screen beside each other: off, broker stopped, eight Modbus clients.
    panels = {
        "links off": start_panel({}),
        "MQTT, broker stopped": start_panel({"VEX_MQTT": "127.0.0.1:%d" % bport}),
        "Modbus, 8 clients/10 ms": start_panel({"VEX_MODBUS": "127.0.0.1:0"}),
    }
    mport2 = panels["Modbus, 8 clients/10 ms"].modbus
    time.sleep(0.5)
    broker.pause()
    stop2 = threading.Event()
    answers = [0]

    def client():
        s = socket.create_connection(("127.0.0.1", mport2))
        tid = 0
        while not stop2.is_set():
            tid += 1
            modbus_ask(s, tid)
            answers[0] += 1
            time.sleep(0.01)
        s.close()

    clients = [threading.Thread(target=client, daemon=True) for _ in range(8)]
    for c in clients:
        c.start()
    t_start = time.monotonic()
    samples = {name: [] for name in panels}
    for _ in range(cycles):
        for name, p in panels.items():  # in turn, so a drift of the machine falls on all three
            for key, effect, _ in STEPS:
                t0, t1 = press(p, key, effect)
                samples[name].append((t1 - t0) * 1000)
                p.settle(0.05)
    stop2.set()
    rate = answers[0] / (time.monotonic() - t_start)
    broker.resume()
    for name, v in samples.items():
        print("key to screen, %-24s %s" % (name + ":", stats(v)))
    print("(the eight Modbus clients got %.0f answers/s)" % rate)
    for p in panels.values():
        p.close()
finally:
    for p in procs:
        p.kill()
        p.wait()
    broker.resume()
    broker.stop(signal.SIGKILL)
