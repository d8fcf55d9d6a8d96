#!/usr/bin/env python3
"""thevexv1 DEMO against a real mosquitto broker started here on a loopback port.

usage: mqtt_check.py BIN WORKDIR CASE   (CASE: run, order, will, restart, absent, commands, password, tls,
hostile)
Exits 1 with one FAIL line per fault."""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from site_peers import (Broker, Subscriber, board_folder, finish, listening_port, publish, retained,  # noqa: E402
                        run_board)

BIN, WORK, CASE = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
faults = []


def fault(msg):
    faults.append(msg)


def check(cond, msg):
    if not cond:
        fault(msg)
    return cond


def states(msgs, n):
    """The successive (code, light, input) of point n."""
    return [(j["code"], j["light"], j["input"]) for r, q, t, p in msgs if t == f"thevex/point/{n}"
            for j in [json.loads(p)]]


def is_point(n, code):
    return lambda m: m[2] == f"thevex/point/{n}" and json.loads(m[3])["code"] == code


def is_status(word):
    return lambda m: m[2] == "thevex/status" and m[3] == word


CODES = {1: "NO", 2: "AL", 3: "AA", 4: "RN"}  # a reset light (5) is published once painted normal
CAUSE = {"ALARM": "AL", "ACKNOWLEDGED": "AA", "RETURN": "RN"}
NEXT = {"NO": "AL", "AL": "AA", "AA": "RN", "RN": "NO"}


def check_codes(msgs):
    """Every point message's code is its light's: never a piece of the screen."""
    for r, q, t, pl in msgs:
        if t.startswith("thevex/point/") and pl:
            j = json.loads(pl)
            check(CODES.get(j["light"]) == j["code"], f"{t}: code {j['code']!r} with light {j['light']}")


def acknowledged_later(seq, i):
    """Whether an ACKNOWLEDGED event of the point comes after seq[i], before its RETURN."""
    for item in seq[i:]:
        if item == ("event", "RETURN"):
            return False
        if item == ("event", "ACKNOWLEDGED"):
            return True
    return False


def check_order(msgs, n):
    """Point n's events and states as the board went: every light change, NO -> AL -> AA -> RN -> NO,
    each right after the event that caused it, and each event followed by its state."""
    seq = []
    for r, q, t, pl in msgs:
        if r:
            continue  # what the broker held from before
        if t == "thevex/event" and json.loads(pl).get("point") == n:
            seq.append(("event", json.loads(pl)["kind"]))
        elif t == f"thevex/point/{n}":
            seq.append(("state", json.loads(pl)["code"]))
    code = None
    for i, (what, v) in enumerate(seq):
        if what == "event":
            check(seq[i + 1:i + 2] == [("state", CAUSE[v])], f"point {n}: {v} not followed by {CAUSE[v]}: {seq}")
            continue
        if code is not None and v != code:
            check(v == NEXT[code], f"point {n} went {code} -> {v}: {seq}")
            back = {c: k for k, c in CAUSE.items()}.get(v)
            # The board makes no ACKNOWLEDGED record for an alarm whose input had gone when A was
            # taken at the loop's key step (the point's return is painted at once): its AA has no
            # event to follow, and is published before the RETURN all the same.
            if back and not (v == "AA" and not acknowledged_later(seq, i)):
                check(seq[i - 1] == ("event", back), f"point {n}: {v} without its {back} just before: {seq}")
        code = v
    return [v for what, v in seq if what == "state"]


def offline_seen(sub):
    """Waits for the panel's clean offline (the last message of a run)."""
    return sub.wait_for(is_status("offline"), 30)


board_folder(WORK)
broker = Broker(WORK)
env = {"VEX_MQTT": f"127.0.0.1:{broker.port}"}


def new_broker(extra):
    """The case's broker again, with other settings (on whatever port it gets)."""
    global broker, env
    broker.stop()
    broker = Broker(WORK, extra)
    env = {"VEX_MQTT": f"127.0.0.1:{broker.port}"}

try:
    if CASE == "run":
        # Alarm, acknowledge, return and reset, each held long enough for the board to show it.
        sub = Subscriber(broker)
        p = run_board(BIN, WORK, "{enter}{wait 800}3{wait 800}A{wait 800}3{wait 800}R{wait 800}", env)
        _, err = p.communicate(timeout=60)
        check(p.returncode == 0, f"exit code {p.returncode}: {err!r}")
        check(offline_seen(sub), "no offline at the end")
        msgs = sub.stop()
        check_codes(msgs)
        status = [(r, q, pl) for r, q, t, pl in msgs if t == "thevex/status"]
        check(status[:1] == [(False, 1, "online")] and status[-1:] == [(False, 1, "offline")],
              f"status: {status}")
        events = [json.loads(pl) for r, q, t, pl in msgs if t == "thevex/event"]
        check([(e["kind"], e["point"], e["sequence"]) for e in events] ==
              [("ALARM", 3, 1), ("ACKNOWLEDGED", 3, 2), ("RETURN", 3, 3)], f"events: {events}")
        for e in events:
            check(e["legend"] == 'Pump "A" ☺', f"event legend {e['legend']!r}")
            check(len(e["time"]) == 25 and e["time"][10] == "T" and e["time"][19] in "+-", f"time {e['time']}")
        check(all(q == 1 for r, q, t, pl in msgs if t == "thevex/event"), "events not QoS 1")
        s3 = states(msgs, 3)
        want = [("NO", 1, False), ("AL", 2, True), ("AA", 3, True), ("RN", 4, False), ("NO", 1, False)]
        check(s3 == want, f"point 3 went {s3}, not {want}")
        check_order(msgs, 3)
        check(states(msgs, 1) == [("NO", 1, False)], f"point 1 went {states(msgs, 1)}")
        check(all(q == 1 for r, q, t, pl in msgs), "not all QoS 1")
        for ch in "AB":
            lines = [pl for r, q, t, pl in msgs if t == f"thevex/line/{ch}"]
            check(lines == ['{"fault":false}'], f"line {ch}: {lines}")
        # What a newcomer is given: the last state of everything, and the discovery.
        kept = retained(broker)
        check(kept.get("thevex/status") == "offline", f"retained status {kept.get('thevex/status')}")
        check("thevex/event" not in kept, "an event was retained")
        for ch in "AB":
            check(kept.get(f"thevex/line/{ch}") == '{"fault":false}', f"retained line {ch}")
        check(json.loads(kept.get("thevex/point/3", "{}")).get("code") == "NO", "retained point 3")
        for n in range(1, 9):
            d = json.loads(kept.get(f"homeassistant/binary_sensor/thevex_point{n}/config", "{}"))
            ok = (d.get("device_class") == "problem" and d.get("state_topic") == f"thevex/point/{n}" and
                  d.get("availability_topic") == "thevex/status" and d.get("unique_id") == f"thevex_point{n}" and
                  d.get("default_entity_id") == f"binary_sensor.thevex_point{n}" and "object_id" not in d and
                  d.get("device", {}).get("identifiers") == ["thevex"])
            check(ok, f"discovery of point {n}: {d}")
        check(json.loads(kept["homeassistant/binary_sensor/thevex_point3/config"])["name"] == 'Point 3 Pump "A" ☺',
              "discovery name")

    elif CASE == "order":
        # Lights that last under a millisecond: sequence S (an alarm acknowledged at once, a return
        # reset at once) with keys 1 ms apart, then sequence F with an acknowledgement 1 ms after
        # the alarm. Every light change of every point is published in order, after the event that
        # caused it. The runs wait in the ready window first and end with Q on the exit screen: the
        # codes are the lights' own throughout, and the last retained are the points' last states.
        silent = b"0\r\n0\r\n0\r\n0\r\n0\r\n"  # no sounds or voice: no key is lost to one
        for name, setup, keys in (
                ("S", silent + b"1\r\n1\r\n",
                 "{wait 1000}{enter}{wait 300}3{wait 1}3{wait 1}5{wait 1}5{wait 1}3{wait 1}3{wait 1}6{wait 300}"
                 "6{wait 300}Q{wait 300}"),
                ("F", silent + b"0\r\n0\r\n",
                 "{wait 1000}{enter}{wait 300}3{wait 1}A{wait 300}3{wait 300}R{wait 1}5{wait 1}A{wait 300}5"
                 "{wait 300}R{wait 300}Q{wait 300}")):
            with open(os.path.join(WORK, "SETUP.DAT"), "wb") as f:
                f.write(setup)
            sub = Subscriber(broker)
            p = run_board(BIN, WORK, keys, env)
            _, err = p.communicate(timeout=60)
            check(p.returncode == 0, f"{name}: exit code {p.returncode}: {err!r}")
            check(offline_seen(sub), f"{name}: no offline at the end")
            msgs = sub.stop()
            check_codes(msgs)
            alarms = [json.loads(pl)["point"] for r, q, t, pl in msgs
                      if t == "thevex/event" and json.loads(pl)["kind"] == "ALARM"]
            check(3 in alarms, f"{name}: point 3 never alarmed: {alarms}")
            last = {}
            for n in range(1, 9):
                went = check_order(msgs, n)
                if went:
                    last[n] = went[-1]
            kept = retained(broker)
            for n in range(1, 9):
                code = json.loads(kept.get(f"thevex/point/{n}", "{}")).get("code")
                check(code == last.get(n), f"{name}: retained point {n} is {code!r}, its last state {last.get(n)!r}")
            board_folder(WORK)

    elif CASE == "will":
        # A panel that dies is offline at once, by its will.
        sub = Subscriber(broker)
        p = run_board(BIN, WORK, "{enter}{wait 20000}", env)
        check(sub.wait_for(is_status("online"), 30), "never online")
        p.send_signal(signal.SIGKILL)
        p.wait()
        check(sub.wait_for(lambda m: m[2] == "thevex/status" and m[3] == "offline", 5), "no offline will")
        sub.stop()

    elif CASE == "restart":
        # The broker goes away mid-run (and forgets everything); a change made meanwhile, and every
        # retained state, are there once it is back.
        sub = Subscriber(broker)
        p = run_board(BIN, WORK, "{enter}{wait 500}5{wait 3000}A{wait 12000}", env)
        check(sub.wait_for(is_point(5, "AL"), 30), "no states before the restart")
        sub.stop()
        broker.stop(signal.SIGKILL)
        time.sleep(3.5)  # point 5 is acknowledged while the broker is away
        broker.start(same_port=True)  # the panel looks for it where it was
        sub = Subscriber(broker)
        check(sub.wait_for(is_status("online"), 30), "not online again")
        check(sub.wait_for(is_point(5, "AA"), 10), "the acknowledgement made while away never came")
        check(sub.wait_for(is_point(1, "NO"), 5), "retained states not published again")
        check(sub.wait_for(lambda m: m[2] == "thevex/event" and json.loads(m[3])["kind"] == "ACKNOWLEDGED", 5),
              "the record made while away was lost")
        check(sub.wait_for(lambda m: m[2].startswith("homeassistant/"), 5), "discovery not published again")
        sub.stop()
        _, err = p.communicate(timeout=60)
        check(p.returncode == 0, f"exit code {p.returncode}: {err!r}")

    elif CASE == "commands":
        for on in (False, True):
            e = dict(env, VEX_MQTT_COMMANDS="on") if on else env
            sub = Subscriber(broker)
            p = run_board(BIN, WORK, "{enter}{wait 500}3{wait 4000}", e)
            check(sub.wait_for(is_point(3, "AL"), 30), "no alarm")
            time.sleep(0.3)
            for bad in ["ACKNOWLEDGE", "acknowledge\n", " reset", "ack", ""]:
                publish(broker, "thevex/command", bad)
            time.sleep(0.5)
            check(not [m for m in sub.poll() if is_point(3, "AA")(m)], f"commands {on}: a near miss acknowledged")
            publish(broker, "thevex/command", "acknowledge")
            acked = sub.wait_for(is_point(3, "AA"), 2)
            check(bool(acked) == on, f"commands {'on' if on else 'off'}: acknowledged {bool(acked)}")
            sub.stop()
            _, err = p.communicate(timeout=60)
            want = b"thevexv1: 5 MQTT commands were ignored" if on else b""
            check(err.startswith(want) and (on or err == b""), f"commands {on}: stderr {err!r}")
            publish(broker, "thevex/point/3", "", retain=True)  # forget the last run's state
        # A retained command would act on every reconnect: it is never taken.
        publish(broker, "thevex/command", "acknowledge", retain=True)
        sub = Subscriber(broker)
        p = run_board(BIN, WORK, "{enter}{wait 500}3{wait 2500}", dict(env, VEX_MQTT_COMMANDS="on"))
        check(sub.wait_for(is_point(3, "AL"), 30), "no alarm")
        time.sleep(1.0)
        check(not [m for m in sub.poll() if is_point(3, "AA")(m)], "a retained command acknowledged")
        sub.stop()
        p.communicate(timeout=60)

    elif CASE == "password":
        pwfile = os.path.join(WORK, "broker.passwd")
        secret = "s3cret pass"
        subprocess.run(["mosquitto_passwd", "-b", "-c", pwfile, "panel", secret], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(pwfile, 0o644)
        new_broker(f"allow_anonymous false\npassword_file {pwfile}\n")
        mine = os.path.join(WORK, "panel.password")
        for given, online in ((secret + "\n", True), ("wrong\n", False)):
            with open(mine, "w") as f:
                f.write(given)
            seen = Subscriber(broker, ("thevex/status",), ("-u", "panel", "-P", secret))
            # The refusal is told: on stderr, as a warning in the system log, and on /board.json.
            log_path = os.path.join(WORK, "log.sock")
            if os.path.exists(log_path):
                os.unlink(log_path)
            log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            log.bind(log_path)
            p = run_board(BIN, WORK, "{enter}{wait 4000}",
                          dict(env, VEX_MQTT_USER="panel", VEX_MQTT_PASSWORD_FILE=mine, VEX_WEB="127.0.0.1:0",
                               VEX_SYSLOG="unix:" + log_path))
            cmdline = open(f"/proc/{p.pid}/cmdline", "rb").read() + open(f"/proc/{p.pid}/environ", "rb").read()
            check(secret.encode() not in cmdline, "the password is in the command line or environment")
            web = listening_port(p, "VEX_WEB")
            want = "connected" if online else ("login refused", "not authorised")
            state = None
            end = time.time() + 30
            while web and time.time() < end:
                try:
                    state = json.loads(urllib.request.urlopen(f"http://127.0.0.1:{web}/board.json", timeout=10)
                                       .read())["links"].get("mqtt")
                except (OSError, ValueError, KeyError):
                    state = None
                if state in want:
                    break
                time.sleep(0.1)
            check(state in want, f"password {given.strip()!r}: /board.json says mqtt {state!r}")
            err = finish(p)
            log.settimeout(0.5)
            said = []
            try:
                while True:
                    said.append(log.recv(65536))
            except socket.timeout:
                pass
            log.close()
            warned = [m for m in said if m.startswith(b"<132>1 ") and b" LINK " in m]
            told = [ln for ln in err.splitlines() if b"VEX_MQTT: 127.0.0.1 port" in ln]
            if online:
                check(not told and not warned, f"a good login was told as a trouble: {told} {warned}")
            else:
                check(len(told) == 1 and (b"user name or password" in told[0] or b"not authorised" in told[0]),
                      f"the refused login was not told once on stderr: {err!r}")
                check(len(warned) == 1, f"no local0.warning in the system log for the refused login: {said}")
            if online:
                seen.wait_for(is_status("offline"), 30)
            out = [m[3] for m in seen.stop() if m[2] == "thevex/status" and not m[0]]
            check(("online" in out) == online, f"password {given.strip()!r}: status {out!r}")
            check(secret.encode() not in err and b"wrong" not in err, f"stderr shows the password: {err!r}")
        # From the environment it is refused, and not echoed.
        p = run_board(BIN, WORK, "{enter}", dict(env, VEX_MQTT_USER="panel", VEX_MQTT_PASSWORD=secret))
        _, err = p.communicate(timeout=30)
        check(p.returncode == 2 and b"VEX_MQTT_PASSWORD_FILE" in err and secret.encode() not in err,
              f"VEX_MQTT_PASSWORD: {p.returncode} {err!r}")
        p = run_board(BIN, WORK, "{enter}", dict(env, VEX_MQTT_USER="panel",
                                                  VEX_MQTT_PASSWORD_FILE=os.path.join(WORK, "none")))
        _, err = p.communicate(timeout=30)
        check(p.returncode == 2 and b"VEX_MQTT_PASSWORD_FILE: cannot read" in err, f"missing file: {err!r}")

    elif CASE == "absent":
        # No broker at all: the board runs as without MQTT, and the records that never got out are told.
        broker.stop()
        p = run_board(BIN, WORK, "{enter}3{wait 3000}A{wait 3000}3{wait 3000}R{wait 3000}",
                      dict(env, VEX_CLOCK="virtual"))
        _, err = p.communicate(timeout=60)
        check(p.returncode == 0, f"exit code {p.returncode}")
        refused = f"thevexv1: VEX_MQTT: 127.0.0.1 port {broker.port}: connection refused".encode()
        check(err.startswith(refused) and err.count(b"connection refused") == 1, f"refusal not told once: {err!r}")
        check(err.endswith(b"\nthevexv1: 3 records were not published to the MQTT broker (it was away or slow too "
                           b"long)\n"), f"stderr {err!r}")

    elif CASE == "tls":
        # TLS with VEX_MQTT_CAFILE: the broker's certificate, signed by a CA made here, is accepted;
        # one from another CA is not, and nothing goes out in the clear.
        def make_ca(name):
            key, crt = os.path.join(WORK, name + ".key"), os.path.join(WORK, name + ".pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=" + name, "-keyout", key, "-out", crt], check=True, capture_output=True)
            return key, crt
        ca_key, ca = make_ca("test-ca")
        _, other_ca = make_ca("other-ca")
        key, csr, crt = (os.path.join(WORK, n) for n in ("server.key", "server.csr", "server.pem"))
        ext = os.path.join(WORK, "san.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key,
                        "-out", csr], check=True, capture_output=True)
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                        "-days", "2", "-extfile", ext, "-out", crt], check=True, capture_output=True)
        for f in (key, crt, ca):
            os.chmod(f, 0o644)
        new_broker(f"cafile {ca}\ncertfile {crt}\nkeyfile {key}\n")
        for cafile, online in ((ca, True), (other_ca, False)):
            seen = Subscriber(broker, ("thevex/status",), ("--cafile", ca))
            p = run_board(BIN, WORK, "{enter}{wait 1500}",
                          {"VEX_MQTT": f"localhost:{broker.port}", "VEX_MQTT_CAFILE": cafile})
            _, err = p.communicate(timeout=60)
            if online:
                seen.wait_for(is_status("offline"), 30)
            out = [m[3] for m in seen.stop() if m[2] == "thevex/status" and not m[0]]
            check(p.returncode == 0, f"TLS run: exit {p.returncode} {err!r}")
            check(("online" in out) == online, f"CA {os.path.basename(cafile)}: status {out!r}")

    elif CASE == "hostile":
        # Random and oversized payloads on the command topic: none acts, the board goes on.
        import random
        rng = random.Random(16)
        sub = Subscriber(broker)
        p = run_board(BIN, WORK, "{enter}{wait 500}3{wait 5000}", dict(env, VEX_MQTT_COMMANDS="on"))
        check(sub.wait_for(is_point(3, "AL"), 30), "no alarm")
        payloads = [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))) for _ in range(150)]
        payloads += [b"acknowledge" * 20000, b"reset\x00", b"acknowledge\x00", b"\xff" * 100000]
        args = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "0", "-t", "thevex/command", "-l"]
        lines = b"\n".join(x.replace(b"\n", b"") for x in payloads if b"\n" not in x[:0]) + b"\n"
        subprocess.run(args, input=lines, timeout=30, check=True)
        for x in payloads[-4:]:
            publish(broker, "thevex/command", x)
        time.sleep(1.0)
        check(not [m for m in sub.poll() if is_point(3, "AA")(m)], "a hostile payload acknowledged")
        publish(broker, "thevex/command", "acknowledge")
        check(sub.wait_for(is_point(3, "AA"), 3), "the board stopped taking commands")
        sub.stop()
        _, err = p.communicate(timeout=60)
        check(p.returncode == 0, f"exit code {p.returncode}: {err!r}")
    else:
        fault(f"unknown case {CASE}")
finally:
    broker.stop()

for f in faults:
    print(f"FAIL ({CASE}):", f)
sys.exit(1 if faults else 0)
