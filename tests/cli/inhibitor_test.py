#!/usr/bin/python3
"""upsoftdog holds logind's sleep:shutdown block inhibitor during an upgrade's writes and drops it
after; without a system bus the upgrade still runs. logind is python3-dbusmock's template on a
private bus that stands in for the system bus.

Usage: inhibitor_test.py UPSOFTDOG SOFTLOCK TAPDRIVER SETTINGS [PRESS]
With PRESS (the tests' one-press window program), the window's 旧锁升级 is checked the same way
in place of upsoftdog.
"""
import os
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    import dbus
    import dbusmock  # noqa: F401 (only whether it is there)
except ImportError:
    print("python3-dbusmock is not installed: skipped")
    sys.exit(SKIP)

UPSOFTDOG, SOFTLOCK, TAPDRIVER, SETTINGS = sys.argv[1:5]
PRESS = sys.argv[5] if len(sys.argv) > 5 else None
LISTER = (
    "import dbus; m = dbus.SystemBus().get_object('org.freedesktop.login1', "
    "'/org/freedesktop/login1'); "
    "print(repr([tuple(str(x) for x in i[:4]) for i in "
    "m.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager')]))"
)
WANTED = ("sleep:shutdown", "数字安全锁升级", "正在写入数字安全锁", "block")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def inhibitors(env):
    out = subprocess.run([sys.executable, "-c", LISTER], env=env, check=True,
                         capture_output=True, text=True).stdout
    return eval(out)  # the lister prints a Python literal


def plug_old_lock(env):
    for args in (["create", "lock", "--id", "5C3E9", "--secrets", SETTINGS],):
        subprocess.run([SOFTLOCK] + args, env=env, check=True, capture_output=True)


def upgrade(settings, env):
    """One upgrade by the front end under test; its exit code and output."""
    if PRESS:
        run = subprocess.run([PRESS, settings, "upgrade"], env=env, input="go\n",
                             capture_output=True, text=True)
    else:
        run = subprocess.run([UPSOFTDOG, "upgrade", "--settings", settings], env=env,
                             capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ)
        env["SOFTLOCK_PORTS"] = os.path.join(root, "ports")
        os.mkdir(env["SOFTLOCK_PORTS"])
        # The presses' history goes with the test, never into the user's state folder.
        env["XDG_STATE_HOME"] = os.path.join(root, "state")
        tap_settings = os.path.join(root, "tap.ini")
        with open(SETTINGS, encoding="utf-8") as fixture:
            text = fixture.read().replace(
                "Kind=softlock",
                f"Kind=library\nLibrary={TAPDRIVER}\nEntryPoint=tapdriver_entry")
        with open(tap_settings, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(tap_settings, 0o600)

        # No system bus at all: the writes go on without the block.
        plug_old_lock(env)
        no_bus = dict(env, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(root, "none"))
        code, out = upgrade(SETTINGS, no_bus)
        if code != 0 or "数字安全锁升级成功" not in out:
            fail(f"no bus: exit {code}, {out!r}")
        os.remove(os.path.join(env["SOFTLOCK_PORTS"], "lock"))

        bus = subprocess.Popen(["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                                "--print-address=1", "--nofork"],
                               stdout=subprocess.PIPE, text=True)
        mock = None
        try:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.stdout.readline().strip()
            mock = subprocess.Popen([sys.executable, "-m", "dbusmock", "--system", "--template",
                                     "logind"], env=env, stdout=subprocess.DEVNULL)
            for _ in range(100):
                try:
                    inhibitors(env)
                    break
                except subprocess.CalledProcessError:
                    time.sleep(0.1)
            else:
                fail("logind's mock did not come up")

            plug_old_lock(env)
            seen = os.path.join(root, "seen")
            hooks = dict(env, TAPDRIVER_RUN_BEFORE_WRITE="3",
                         TAPDRIVER_RUN=f"{sys.executable} -c \"{LISTER}\" > {seen}")
            code, out = upgrade(tap_settings, hooks)
            if code != 0 or "数字安全锁升级成功" not in out:
                fail(f"upgrade: exit {code}, {out!r}")
            with open(seen, encoding="utf-8") as listed:
                during = eval(listed.read())
            if during != [WANTED]:
                fail(f"during the writes logind listed {during!r}, not {[WANTED]!r}")
            for _ in range(50):
                if not inhibitors(env):
                    break
                time.sleep(0.1)
            else:
                fail(f"still held after the upgrade: {inhibitors(env)!r}")
        finally:
            if mock is not None:
                mock.terminate()
                mock.wait()
            bus.terminate()
            bus.wait()
    print("ok: held during the writes, dropped after; no bus, no block, the upgrade ran")


if __name__ == "__main__":
    main()
