#!/usr/bin/python3
"""A system bus that accepts the connection and never answers: the upgrade still runs to its end
without the sleep block, says so once on standard error (in the memo for the window), and the
program exits; a stop signal while it waits for the bus ends it at once.

Usage: silent_bus_test.py UPSOFTDOG SOFTLOCK SETTINGS [PRESS]
With PRESS (the tests' one-press window program), the window's 旧锁升级 is checked in place of
upsoftdog.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

UPSOFTDOG, SOFTLOCK, SETTINGS = sys.argv[1:4]
PRESS = sys.argv[4] if len(sys.argv) > 4 else None
# However slow the machine, well past the one second the program gives the bus.
BOUND_S = 10
OPENED, UPGRADED = "打开数字安全锁成功", "数字安全锁升级成功"
SEPARATOR = "-" * 36
NOTICE = "系统总线在 1 秒内没有应答"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class SilentBus:
    """A Unix socket that accepts every connection, keeps it open and never writes a byte."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.accepted = threading.Event()
        self.kept = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.kept.append(connection)
            self.accepted.set()


def plug_old_lock(env):
    subprocess.run([SOFTLOCK, "create", "lock", "--id", "5C3E9", "--force", "--secrets", SETTINGS],
                   env=env, check=True, capture_output=True)


def start(env):
    if PRESS:
        return subprocess.Popen([PRESS, SETTINGS, "upgrade"], env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return subprocess.Popen([UPSOFTDOG, "upgrade", "--settings", SETTINGS], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(process, what):
    """The process's exit code and output once it ends; fails the test if it is still running
    after the bound."""
    try:
        out, err = process.communicate(timeout=BOUND_S)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        fail(f"{what}: still running after {BOUND_S} s; output {out!r}, {err!r}")
    return process.returncode, out, err


def main():
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ)
        env["SOFTLOCK_PORTS"] = os.path.join(root, "ports")
        os.mkdir(env["SOFTLOCK_PORTS"])
        env["XDG_STATE_HOME"] = os.path.join(root, "state")
        bus = SilentBus(os.path.join(root, "bus"))
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "bus")

        # The upgrade runs in full without the block, told once, and the program exits.
        plug_old_lock(env)
        process = start(env)
        if PRESS:
            process.stdin.write("go\n")
            process.stdin.flush()
        code, out, err = finish(process, "upgrade")
        if not bus.accepted.is_set():
            fail("the program never connected to the bus")
        lines = out.splitlines()
        if PRESS:
            # "ready", the memo (the press's own lines, then the notice) and "boxes N".
            expected = ["ready", OPENED, UPGRADED, SEPARATOR]
            if code != 0 or lines[:4] != expected or len(lines) != 6 or NOTICE not in lines[4] \
                    or lines[5] != "boxes 0":
                fail(f"window: exit {code}, memo {lines!r}, {err!r}")
        else:
            if code != 0 or lines != [OPENED, UPGRADED, SEPARATOR]:
                fail(f"upgrade: exit {code}, {lines!r}, {err!r}")
            if err.count(NOTICE) != 1:
                fail(f"the notice should be on standard error once: {err!r}")

        if PRESS:
            print("ok: the window's upgrade ran without the block, said so, and the program exited")
            return
        # A stop signal while the bus keeps it waiting ends the program.
        bus.accepted.clear()
        plug_old_lock(env)
        process = start(env)
        if not bus.accepted.wait(BOUND_S):
            process.kill()
            fail("the program never connected to the bus")
        process.send_signal(signal.SIGTERM)
        code, out, err = finish(process, "SIGTERM while waiting for the bus")
        if code != 130:
            fail(f"SIGTERM while waiting for the bus: exit {code}, {out!r}, {err!r}")
    print("ok: the upgrade ran without the block, said so once and exited; SIGTERM ended the wait")


if __name__ == "__main__":
    main()
