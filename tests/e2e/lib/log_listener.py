# A system log for the scripts: binds the Unix datagram socket SOCKET and writes each message at once
# to OUT as one line (its Python repr) until OUT.stop appears or SECONDS have passed.
# Usage: log_listener.py SOCKET OUT SECONDS
import os, socket, sys, time

path, out, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
s.settimeout(0.05)
deadline = time.time() + seconds
with open(out, "a") as f:
    while not os.path.exists(out + ".stop") and time.time() < deadline:
        try:
            f.write(repr(s.recv(8192)) + "\n")
            f.flush()
        except socket.timeout:
            pass
    # Told to stop once the sender has gone: what it sent is all queued here by now.
    s.setblocking(False)
    while True:
        try:
            f.write(repr(s.recv(8192)) + "\n")
        except BlockingIOError:
            break
