#!/usr/bin/env python3
"""thevexv1 DEMO with the web view on a port it chooses: 16 raw sockets take every viewer's place
and never read; a reading viewer is let in within seconds (60 s ceiling) and stays.
usage: web_stalled.py BIN"""
import os
import select
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from site_peers import board_folder, finish, listening_port, run_board  # noqa: E402

BIN = os.path.abspath(sys.argv[1])
REQUEST = b"GET /events HTTP/1.1\r\nHost: panel\r\nAccept: text/event-stream\r\n\r\n"


def ask(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(REQUEST)
    return s


def status_of(s, timeout=30):
    """The answer's status code, read as a reading viewer would."""
    s.settimeout(timeout)
    head = b""
    while b"\r\n" not in head:
        chunk = s.recv(4096)
        if not chunk:
            return None, head
        head += chunk
    return int(head.split(b" ", 2)[1]), head


def main():
    with tempfile.TemporaryDirectory() as work:
        board_folder(work)
        p = run_board(BIN, work, "{enter}{wait 90000}", {"VEX_WEB": "127.0.0.1:0"})
        faults = []
        try:
            port = listening_port(p, "VEX_WEB")
            if port is None:
                print("FAIL: the view never said its port")
                return 1
            stalled = [ask(port) for _ in range(16)]
            # All sixteen are served (each holds a place: its answer waits in it, unread) before the
            # reader comes: a 17th is refused.
            for s in stalled:
                if not select.select([s], [], [], 30)[0]:
                    faults.append("a viewer was not served within 30 s")
            s = ask(port)
            code, _ = status_of(s)
            s.close()
            if code != 503:
                faults.append(f"a 17th viewer with 16 in place got {code}, not 503")
            start = time.time()
            admitted = None
            while time.time() - start < 60 and admitted is None:
                s = ask(port)
                code, head = status_of(s)
                if code == 200:
                    admitted = s
                else:
                    s.close()
                    time.sleep(0.5)  # EventSource itself waits before it asks again
            if admitted is None:
                faults.append("no reading viewer got in within 60 s of 16 that never read")
            else:
                waited = time.time() - start
                print(f"the reading viewer got in after {waited:.1f} s")
                if waited > 30:
                    faults.append(f"the reading viewer waited {waited:.1f} s")
                # Kept: it still hears beats well past the time the stalled ones were cut in.
                admitted.settimeout(30)
                got = b""
                end = time.time() + 12
                while time.time() < end:
                    chunk = admitted.recv(65536)
                    if not chunk:
                        faults.append("the reading viewer was cut")
                        break
                    got += chunk
                if b"event: beat" not in got and b"event: full" not in got:
                    faults.append(f"the reading viewer heard nothing: {got[:200]!r}")
                admitted.close()
            for s in stalled:
                s.close()
        finally:
            p.terminate()
            finish(p)
        for f in faults:
            print("FAIL (web_stalled_viewers):", f)
        if not faults:
            print("web_stalled_viewers: ok")
        return 1 if faults else 0


sys.exit(main())
