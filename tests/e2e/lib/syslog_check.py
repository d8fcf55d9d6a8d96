#!/usr/bin/env python3
"""Runs thevexv1 DEMO headless with VEX_SYSLOG pointing at a socket this script binds (or at one that
nobody listens on), then takes every datagram apart by RFC 5424's grammar and checks it field by field.

usage: syslog_check.py BIN WORKDIR listen|absent|unrecorded (a listener, with printer and file recording off)
Prints one line per received message as JSON, for the calling script; exits 1 on any fault."""
import json
import os
import re
import socket
import subprocess
import sys

BIN, WORK, MODE = sys.argv[1], sys.argv[2], sys.argv[3]
KEYS = "{enter}3{wait 3000}A{wait 3000}3{wait 3000}R{wait 3000}"
# Legend of point 3 in CP437, with what the log must carry for it.
LEGEND = b'Pump "A" [m]\\\x01\x1b\x07'
LEGEND_UTF8 = 'Pump "A" [m]\\☺←•'

faults = []


def fault(msg):
    faults.append(msg)


def parse(m: bytes):
    """RFC 5424: HEADER SP STRUCTURED-DATA [SP MSG]; returns a dict or raises ValueError."""
    head = re.match(rb'<(\d{1,3})>(\d{1,2}) (\S+) (\S+) (\S+) (\S+) (\S+) ', m)
    if not head:
        raise ValueError("header")
    for field in head.groups()[2:]:
        if any(b < 33 or b > 126 for b in field):
            raise ValueError("header field not printable ASCII")
    pri, ver, ts, host, app, procid, msgid = [g.decode() for g in head.groups()]
    i = head.end()
    sd = {}
    order = []
    while i < len(m) and m[i:i + 1] == b'[':
        j = i + 1
        while m[j:j + 1] not in (b' ', b']'):
            j += 1
        sdid = m[i + 1:j].decode()
        order.append(sdid)
        params = {}
        i = j
        while m[i:i + 1] == b' ':
            eq = m.index(b'="', i)
            name = m[i + 1:eq].decode()
            k = eq + 2
            value = bytearray()
            while True:
                c = m[k:k + 1]
                if c == b'':
                    raise ValueError("unterminated value")
                if c == b'"':
                    break
                if c == b']':
                    raise ValueError("unescaped ] in a value")
                if c == b'\\' and m[k + 1:k + 2] in (b'"', b'\\', b']'):
                    value += m[k + 1:k + 2]
                    k += 2
                    continue
                value += c
                k += 1
            params[name] = value.decode('utf-8')
            i = k + 1
        if m[i:i + 1] != b']':
            raise ValueError("SD-ELEMENT not closed")
        sd[sdid] = params
        i += 1
    if m[i:i + 1] != b' ':
        raise ValueError("no MSG separator")
    body = m[i + 1:]
    if not body.startswith(b'\xef\xbb\xbf'):
        raise ValueError("MSG without BOM")
    return dict(pri=int(pri), version=ver, timestamp=ts, host=host, app=app, procid=procid, msgid=msgid,
                sd=sd, order=order, msg=body[3:].decode('utf-8'))


os.makedirs(WORK, exist_ok=True)
os.chdir(WORK)
with open("SETUP.DAT", "wb") as f:
    if MODE == "unrecorded":  # neither printer nor file recording: the log still gets every record
        f.write(b"1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n")
    else:
        f.write(b"1\r\n2\r\n0\r\n1\r\n1\r\n0\r\n0\r\n")  # file recording on, printer off, sequence F
open("EVENT.DAT", "wb").close()
with open("LEGEND.DAT", "wb") as f:
    f.write(b"Front Door\r\nBack Door\r\n" + LEGEND + b"\r\nGarage\r\nSmoke\r\nWater\r\nFreezer\r\nEvent\r\n")

path = os.path.join(WORK, "log.sock")
sock = None
if MODE != "absent":
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
env = dict(os.environ, VEX_CONSOLE="headless", VEX_CLOCK="virtual", VEX_START="2024-03-05T09:05",
           VEX_SOUND="log:" + os.path.join(WORK, "sound.log"), VEX_SCREEN=os.path.join(WORK, "screen.txt"),
           VEX_KEYS=KEYS, VEX_SYSLOG="unix:" + path, TZ="EST5EDT,M3.2.0,M11.1.0")
proc = subprocess.Popen([BIN, "DEMO"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE)
_, err = proc.communicate(timeout=120)
if proc.returncode != 0:
    fault(f"exit code {proc.returncode}")
# Without a daemon the loss is told on stderr, once, at the end; the exit code stays 0.
want_err = (f"thevexv1: 3 of 3 records were not sent to the system log at {path} (no socket there, or it was full)\n"
            if MODE == "absent" else "")
if err.decode(errors="replace") != want_err:
    fault(f"stderr: {err!r}, not {want_err!r}")

received = []
if sock:
    sock.setblocking(False)
    while True:
        try:
            received.append(sock.recv(8192))
        except BlockingIOError:
            break

host = "".join(c for c in socket.gethostname() if 32 < ord(c) < 127) or "-"
want = [("ALARM", 129), ("ACKNOWLEDGED", 133), ("RETURN", 133)]
if MODE != "absent":
    if len(received) != 3:
        fault(f"{len(received)} messages, not 3: {received!r}")
    for n, (raw, (kind, pri)) in enumerate(zip(received, want), start=1):
        if any(b < 32 or b == 127 for b in raw):
            fault(f"message {n} has a control byte: {raw!r}")
        try:
            p = parse(raw)
        except (ValueError, UnicodeDecodeError) as e:
            fault(f"message {n} breaks the grammar ({e}): {raw!r}")
            continue
        checks = {
            "pri": pri, "version": "1", "host": host, "app": "thevexv1", "procid": str(proc.pid), "msgid": kind,
            "order": ["vex@32473", "meta"], "msg": f"point 3 {kind}: {LEGEND_UTF8}",
        }
        for k, v in checks.items():
            if p[k] != v:
                fault(f"message {n}: {k} is {p[k]!r}, not {v!r}")
        if not re.fullmatch(r"2024-03-05T09:05:\d\d-05:00", p["timestamp"]):
            fault(f"message {n}: timestamp {p['timestamp']}")
        vex = p["sd"].get("vex@32473", {})
        for k, v in {"point": "3", "legend": LEGEND_UTF8, "kind": kind, "time": p["timestamp"]}.items():
            if vex.get(k) != v:
                fault(f"message {n}: {k} is {vex.get(k)!r}, not {v!r}")
        if p["sd"].get("meta", {}).get("sequenceId") != str(n):
            fault(f"message {n}: sequenceId {p['sd'].get('meta')}")
        print(json.dumps(p, ensure_ascii=False))

for f in faults:
    print("FAIL:", f, file=sys.stderr)
sys.exit(1 if faults else 0)
