#!/usr/bin/python3
"""An FTP server on a free loopback port for the download tests, run as a CTest fixture.

    ftp_fixture.py start STATE   serves STATE/root/public to anonymous users and STATE/root/private
                                 to the user "vq" (password "s3cret"); writes STATE/port and
                                 STATE/pid once the server listens, then returns
    ftp_fixture.py stop STATE    ends that server
"""
import os
import shutil
import signal
import subprocess
import sys


def serve(state):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user("vq", "s3cret", os.path.join(state, "root", "private"), perm="elr")
    authorizer.add_anonymous(os.path.join(state, "root", "public"))
    handler = FTPHandler
    handler.authorizer = authorizer
    # Wrong passwords are part of the tests: answer them at once.
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


def start(state):
    stop(state)
    shutil.rmtree(os.path.join(state, "root"), ignore_errors=True)
    for sub in ("public", "private"):
        os.makedirs(os.path.join(state, "root", sub), exist_ok=True)
    with open(os.path.join(state, "server.log"), "w") as log:
        proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state],
                                stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    port = proc.stdout.readline().strip()
    if not port:
        sys.exit("the FTP server did not start, see " + os.path.join(state, "server.log"))
    with open(os.path.join(state, "pid"), "w") as f:
        f.write(str(proc.pid))
    with open(os.path.join(state, "port"), "w") as f:
        f.write(port.decode())


def stop(state):
    try:
        with open(os.path.join(state, "pid")) as f:
            pid = int(f.read())
        os.remove(os.path.join(state, "pid"))
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    command, state = sys.argv[1], sys.argv[2]
    os.makedirs(state, exist_ok=True)
    {"start": start, "stop": stop, "serve": serve}[command](state)
