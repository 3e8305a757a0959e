#!/usr/bin/python3
"""The real program seen through the accessibility bus, as a screen reader sees it.

Runs inside its own D-Bus session (dbus-run-session) on the virtual X server and window manager
that scripts/virtual-display.sh gives it (DISPLAY); starts the accessibility bus, prepares a software lock with the softlock tool, starts the
program with Qt's accessibility bridge on, and then, as an assistive tool: finds the application,
checks the roles, names, description and label of the window's controls, presses 信息查看 and
旧锁升级 through the Action interface, reads the memo through the Text interface against the
expected transcript, and checks that a speakable event (a notification shown) carried each
press's new lines. Last, it focuses 旧锁升级 and saves a screenshot of the window.

Exit status 0 on success, 1 on a failure, 77 when there is no X server to run on.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Everything has a deadline: no step of this test can hang it.
WHOLE_TEST_SECONDS = 180
STEP_SECONDS = 30

SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def say(message):
    print(message, flush=True)


def program_texts(header):
    """The tests' one copy of the program's texts: name -> text, from ProgramTexts.h."""
    with open(header, encoding="utf-8") as f:
        source = f.read()
    found = re.findall(r'inline const QString (\w+) =\s*QStringLiteral\("([^"]*)"\);', source)
    return dict(found)


def transcript_presses(golden):
    """The expected memo of the golden transcript, cut into the lines of each press."""
    with open(golden, encoding="utf-8") as f:
        lines = f.read().splitlines()
    presses, current = [], []
    for line in lines:
        current.append(line)
        if re.fullmatch(r"-{36}", line):
            presses.append(current)
            current = []
    check(not current, "the golden transcript ends without a separator")
    return presses


class Processes:
    """The processes this test starts, each in a session of its own, all ended at the end."""

    def __init__(self):
        self.started = []

    def start(self, args, env, **kwargs):
        process = subprocess.Popen(args, env=env, start_new_session=True, **kwargs)
        self.started.append(process)
        return process

    def end_all(self):
        for process in reversed(self.started):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait(5)


def wait_for(what, ready, seconds=STEP_SECONDS, pump=None, seen=None):
    """Polls ready() (pumping events between polls) until it gives a true value, or fails
    saying what was seen meanwhile."""
    deadline = time.monotonic() + seconds
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}"
                          + (f"; seen: {seen()}" if seen is not None else ""))
        if pump is not None:
            pump(0.05)
        else:
            time.sleep(0.05)


def run(args, env, what):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=STEP_SECONDS)
    check(result.returncode == 0, f"{what} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def session_environment(values):
    """Gives the D-Bus session's activated services these environment variables."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (values,)), None,
                      Gio.DBusCallFlags.NONE, STEP_SECONDS * 1000, None)


def prepare_lock(options, env):
    """The golden transcript's lock: old, with its enterprise code and category."""
    tool, secrets = options.softlock, options.settings
    run([tool, "create", "lock", "--id", "5C3E9", "--secrets", secrets], env, "softlock create")
    run([tool, "set-code", "lock", "ACME-2024-0099", "--secrets", secrets], env,
        "softlock set-code")
    run([tool, "set-category", "lock", "经营企业", "--gbk", "--secrets", secrets], env,
        "softlock set-category")


class Bus:
    """The accessibility bus as a client: the tree, the interfaces and the events."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi = Atspi
        self.GLib = GLib
        check(Atspi.init() in (0, 1), "the AT-SPI client library did not start")
        # Every call to the program is a D-Bus call: none may wait long.
        Atspi.set_timeout(5000, 10000)
        self.events = []
        self.listener = Atspi.EventListener.new(self._record)

    def _record(self, event):
        try:
            source = event.source
            self.events.append((event.type, event.detail1, source.get_role(), source.get_name()))
        except Exception as error:  # a source gone by now is a failure the caller sees
            self.events.append((event.type, event.detail1, None, f"<unreadable: {error}>"))

    def listen(self, *event_types):
        for event_type in event_types:
            check(self.listener.register(event_type), f"cannot listen to {event_type}")

    def pump(self, seconds):
        """Handles events for a while in the client library's own event loop: as in a screen
        reader, the library then keeps what it learnt of the objects (names, states) in its
        cache and relies on the program's events to tell it when they change."""
        def stop():
            self.Atspi.event_quit()
            return False

        self.GLib.timeout_add(max(1, int(seconds * 1000)), stop)
        self.Atspi.event_main()

    def application(self, pid):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def descendants(self, root):
        found, stack = [], [root]
        while stack:
            node = stack.pop()
            found.append(node)
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        return found


def find_one(nodes, role, name, what):
    matches = [n for n in nodes if n.get_role() == role and n.get_name() == name]
    check(len(matches) == 1, f"expected one {what} ({role.value_nick} named {name!r}), "
                             f"found {len(matches)}")
    return matches[0]


def related(node, relation_type):
    targets = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == relation_type:
            targets += [relation.get_target(i) for i in range(relation.get_n_targets())]
    return targets


def press(Atspi, button, name):
    check("Action" in button.get_interfaces(), f"{name} has no Action interface")
    names = [Atspi.Action.get_action_name(button, i) for i in range(Atspi.Action.get_n_actions(button))]
    check("Press" in names, f"{name} offers no Press action: {names}")
    check(Atspi.Action.do_action(button, names.index("Press")), f"{name} refused its Press action")


def memo_lines(Atspi, memo):
    return Atspi.Text.get_text(memo, 0, Atspi.Text.get_character_count(memo)).split("\n")


def window_id(pid, env):
    for line in run(["wmctrl", "-l", "-p"], env, "wmctrl -l").splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[2] == str(pid):
            return fields[0]
    return None


def test(options, processes, sandbox):
    texts = program_texts(options.texts)
    presses = transcript_presses(options.golden)
    captions = {"view": texts["ViewCaption"], "upgrade": texts["UpgradeCaption"]}
    # The golden transcript's presses: view on an old lock, its upgrade, view again.
    order = ["view", "upgrade", "view"]
    check(len(presses) == len(order), f"the golden transcript has {len(presses)} presses")

    env = dict(os.environ)
    config = os.path.join(sandbox, "config", "SecurityLock")
    os.makedirs(config)
    shutil.copy(options.settings, os.path.join(config, "UPSoftdog.ini"))
    os.makedirs(os.path.join(sandbox, "ports"))
    runtime = os.path.join(sandbox, "runtime")
    os.makedirs(runtime, mode=0o700)
    env.update({
        "XDG_CONFIG_HOME": os.path.join(sandbox, "config"),
        "XDG_CONFIG_DIRS": os.path.join(sandbox, "no-system-config"),
        "XDG_RUNTIME_DIR": runtime,
        "SOFTLOCK_PORTS": os.path.join(sandbox, "ports"),
        "XDG_STATE_HOME": os.path.join(sandbox, "state"),
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    })
    env.pop("WAYLAND_DISPLAY", None)
    prepare_lock(options, env)

    os.environ.update({k: env[k] for k in ("DISPLAY", "XDG_RUNTIME_DIR")})

    def window_manager_up():
        return subprocess.run(["wmctrl", "-m"], env=env, capture_output=True,
                              timeout=STEP_SECONDS).returncode == 0

    wait_for("the window manager to take the display", window_manager_up)

    # The session starts the accessibility bus on demand, with the session's environment: it
    # must know the display and the runtime directory (where the bus's socket goes) first.
    session_environment({k: env[k] for k in ("DISPLAY", "XDG_RUNTIME_DIR")})

    # Listening as a screen reader does, which is running before the program starts.
    bus = Bus()
    bus.listen("object:state-changed:showing", "object:property-change:accessible-name",
               "object:state-changed:focused")
    started = time.monotonic()
    program = processes.start([options.program], env)

    def registered():
        check(program.poll() is None, f"the program ended at start-up ({program.poll()})")
        return bus.application(program.pid)

    app = wait_for("the program on the accessibility bus", registered, pump=bus.pump)
    say(f"program on the bus after {time.monotonic() - started:.2f} s")
    Atspi, Role = bus.Atspi, bus.Atspi.Role

    # The window: a frame named by its caption, with the controls under their names.
    frames = wait_for("the main window",
                      lambda: [app.get_child_at_index(i) for i in range(app.get_child_count())],
                      pump=bus.pump)
    check(len(frames) == 1, f"expected one window, found {len(frames)}")
    window = frames[0]
    check(window.get_role() in (Role.FRAME, Role.WINDOW),
          f"the window's role is {window.get_role().value_nick}, not frame or window")
    check(window.get_name() == texts["Caption"], f"the window is named {window.get_name()!r}")
    nodes = bus.descendants(window)
    memo = find_one(nodes, Role.TEXT, texts["MemoName"], "memo")
    upgrade = find_one(nodes, Role.PUSH_BUTTON, texts["UpgradeCaption"], "upgrade button")
    view = find_one(nodes, Role.PUSH_BUTTON, texts["ViewCaption"], "view button")
    note = find_one(nodes, Role.LABEL, texts["Note"], "note")
    notice = find_one([n for n in nodes if n.get_role() == Role.NOTIFICATION],
                      Role.NOTIFICATION, "", "command notice")
    check("Text" in memo.get_interfaces(), "the memo has no Text interface")
    check(upgrade.get_description() == texts["Note"],
          f"the upgrade button's description is {upgrade.get_description()!r}")
    check(view.get_description() == "", "the view button has a description")
    check(related(upgrade, Atspi.RelationType.LABELLED_BY) == [note],
          "the upgrade button is not labelled by the note")
    check(related(note, Atspi.RelationType.LABEL_FOR) == [upgrade],
          "the note is not the upgrade button's label")
    check(related(view, Atspi.RelationType.LABELLED_BY) == [],
          "the view button is labelled by something")
    check(notice.get_parent() == window, "the notice is not the window's")
    say("roles, names, description and label: as expected")

    def got_focus(node):
        return any(e[0] == "object:state-changed:focused" and e[1] == 1 and e[2] == node.get_role()
                   and e[3] == node.get_name() for e in bus.events)

    # The program tells listeners where the focus goes. Its bridge may come up after the window
    # took the focus, so the focus is moved to the memo again until the event is heard.
    def memo_focus_heard():
        if got_focus(memo):
            return True
        Atspi.Component.grab_focus(view)
        Atspi.Component.grab_focus(memo)
        bus.pump(0.5)
        return got_focus(memo)

    wait_for("the memo's focus event", memo_focus_heard, pump=bus.pump, seen=lambda: bus.events)

    expected = []
    for step, (which, lines) in enumerate(zip(order, presses), 1):
        bus.events.clear()
        began = time.monotonic()
        press(Atspi, upgrade if which == "upgrade" else view, captions[which])
        expected += lines
        wait_for(f"press {step} ({captions[which]}) to end",
                 lambda: len(memo_lines(Atspi, memo)) >= len(expected), pump=bus.pump)
        got = memo_lines(Atspi, memo)
        check(got == expected, f"after press {step} the memo reads {got}, expected {expected}")
        spoken = "\n".join(lines)
        wait_for(f"the notice of press {step}",
                 lambda: any(e[:3] == ("object:state-changed:showing", 1, Role.NOTIFICATION)
                             and e[3] == spoken for e in bus.events), pump=bus.pump,
                 seen=lambda: bus.events)
        shown = [e for e in bus.events if e[0] == "object:state-changed:showing" and e[1] == 1]
        check(len(shown) == 1, f"press {step} showed {len(shown)} notices: {shown}")
        say(f"press {step} ({captions[which]}): memo and notice as expected after "
            f"{time.monotonic() - began:.2f} s")

    # The focused upgrade button, for a person to look at its ring.
    check(Atspi.Component.grab_focus(upgrade), "the upgrade button refused the focus")
    wait_for("the upgrade button's focus event", lambda: got_focus(upgrade), pump=bus.pump,
             seen=lambda: bus.events)
    os.makedirs(options.screenshots, exist_ok=True)
    picture = os.path.join(options.screenshots, "atspi-upgrade-focused.png")
    box = Atspi.Component.get_extents(window, Atspi.CoordType.SCREEN)
    run(["import", "-window", "root", "-crop", f"{box.width}x{box.height}+{box.x}+{box.y}",
         "+repage", picture], env, "import")
    say(f"screenshot: {picture}")

    # Closed as a user closes it: the program ends on its own, with exit status 0.
    window_of_program = wait_for("the program's window at the window manager",
                                 lambda: window_id(program.pid, env))
    run(["wmctrl", "-i", "-c", window_of_program], env, "wmctrl -c")
    try:
        status = program.wait(STEP_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when its window was closed")
    check(status == 0, f"the program ended with status {status}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--softlock", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--bus-launcher", default="/usr/libexec/at-spi-bus-launcher")
    options = parser.parse_args()

    if shutil.which("Xvfb") is None:
        say("SKIP: Xvfb is not installed (Debian package xvfb): no X server to run on")
        return SKIP
    if not os.environ.get("DISPLAY"):
        say("FAIL: no display: run the test under scripts/virtual-display.sh, as ctest does")
        return 1
    missing = [tool for tool in ("openbox", "wmctrl", "import") if shutil.which(tool) is None]
    if not os.access(options.bus_launcher, os.X_OK):
        missing.append(options.bus_launcher)
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        missing.append("a D-Bus session (run under dbus-run-session)")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        missing.append("the AT-SPI client (python3-gi, gir1.2-atspi-2.0)")
    if missing:
        say("FAIL: missing " + ", ".join(missing) + ": run scripts/deps.sh")
        return 1

    def out_of_time(signum, frame):
        raise Failure(f"the whole test took more than {WHOLE_TEST_SECONDS} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(WHOLE_TEST_SECONDS)
    try:
        with tempfile.TemporaryDirectory(prefix="atspi-test-") as sandbox:
            processes = Processes()
            try:
                test(options, processes, sandbox)
            finally:
                signal.alarm(0)
                processes.end_all()
    except Failure as failure:
        say(f"FAIL: {failure}")
        return 1
    say("PASS: the window through the accessibility bus")
    return 0


if __name__ == "__main__":
    sys.exit(main())
