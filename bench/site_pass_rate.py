#!/usr/bin/env python3
"""The real program's DEMO pass rate with the site links at their worst, beside the same run with
every link off, interleaved in one run of this script.

Each run is thevexv1 DEMO headless on the virtual clock with the busy loop (VEX_QUIET_IDLE=off), so
its passes follow each other as fast as the machine allows: the same typed script (an alarm,
acknowledge, return and reset of point 3 every virtual minute, for VIRTUAL_MINUTES) is the same
passes in every run, and the wall time of the run gives the pass rate relative to links off.
  links off | links off but one idle thread more | MQTT to a broker stopped with SIGSTOP |
  Modbus with eight clients polling every 10 ms
Headless, a process without links has one thread, and glibc then takes its mutexes without atomic
operations; any second thread (the terminal's renderer in every real run, or a link) ends that. The
second column is that baseline: the system log pointed at a socket that is not there, whose thread
waits and sends nothing.
Usage: bench/site_pass_rate.py [build-dir] [rounds] [virtual-minutes]   (needs mosquitto)
"""
import os, signal, socket, struct, subprocess, sys, tempfile, threading, time

# The tests' own peers: a broker that tries another port when its own is taken, and the port a
# panel says it listens on (VEX_MODBUS=127.0.0.1:0).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
from site_peers import Broker, listening_port  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
minutes = int(sys.argv[3]) if len(sys.argv) > 3 else 60


work = tempfile.mkdtemp(prefix="vexrate-")
with open(os.path.join(work, "SETUP.DAT"), "wb") as f:
    f.write(b"0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n")
with open(os.path.join(work, "LEGEND.DAT"), "wb") as f:
    f.write(b"One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n")
keys = "{enter}" + "{wait 15000}3{wait 15000}A{wait 15000}3{wait 15000}R" * minutes

broker = Broker(work)
bport = broker.port


def run(env, modbus=False):
    full = dict(os.environ, VEX_CONSOLE="headless", VEX_CLOCK="virtual", VEX_SOUND="none", VEX_QUIET_IDLE="off",
                VEX_KEYS=keys)
    full.update(env)
    stop = threading.Event()
    answers = [0]

    def client():
        s = socket.create_connection(("127.0.0.1", modbus_port))
        tid = 0
        while not stop.is_set():
            tid += 1
            s.sendall(struct.pack(">HHHBBHH", tid & 0xFFFF, 0, 6, 1, 4, 0, 10))
            if not s.recv(64):
                break
            answers[0] += 1
            time.sleep(0.01)
        s.close()

    t0 = time.monotonic()
    p = subprocess.Popen([os.path.join(build, "thevexv1"), "DEMO"], env=full, cwd=work, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE if modbus else subprocess.DEVNULL)
    modbus_port = None
    if modbus:
        p.early = b""
        modbus_port = listening_port(p, "VEX_MODBUS")
        if modbus_port is None:
            raise SystemExit("the Modbus server never said its port")
    clients = [threading.Thread(target=client) for _ in range(8 if modbus_port else 0)]
    for c in clients:
        c.start()
    p.communicate()
    wall = time.monotonic() - t0
    stop.set()
    for c in clients:
        c.join()
    return wall, answers[0] / wall


broker_stopped = False
try:
    # The broker has a connected panel's session when it stops: start one, let it connect, freeze it.
    times = {"links off": [], "links off, a second thread": [], "MQTT, broker stopped": [],
             "Modbus, 8 clients/10 ms": []}
    answer_rates = []
    for r in range(rounds):
        times["links off"].append(run({})[0])
        times["links off, a second thread"].append(run({"VEX_SYSLOG": "unix:" + os.path.join(work, "none.sock")})[0])
        if not broker_stopped:
            broker.pause()
            broker_stopped = True
        times["MQTT, broker stopped"].append(run({"VEX_MQTT": "127.0.0.1:%d" % bport})[0])
        wall, rate = run({"VEX_MODBUS": "127.0.0.1:0"}, modbus=True)
        times["Modbus, 8 clients/10 ms"].append(wall)
        answer_rates.append(rate)
    base = sorted(times["links off"])[rounds // 2]
    threaded = sorted(times["links off, a second thread"])[rounds // 2]
    print("DEMO, %d virtual minutes (%d alarms), busy loop, %d rounds interleaved; median wall time per run:"
          % (minutes, minutes, rounds))
    for name, v in times.items():
        m = sorted(v)[rounds // 2]
        print("  %-28s %7.3f s   pass rate %6.1f%% of links off, %6.1f%% of links off with a second thread"
              % (name, m, 100.0 * base / m, 100.0 * threaded / m))
    print("  (the eight Modbus clients got %.0f answers/s)" % (sum(answer_rates) / len(answer_rates)))
finally:
    if broker_stopped:
        broker.resume()
    broker.stop(signal.SIGKILL)
