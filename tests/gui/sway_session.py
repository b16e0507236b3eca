"""A Wayland session for GUI tests: the real program inside a headless sway.

sway refuses to run as root, so when the tests run as root (containers, CI)
sway, the session's D-Bus daemon and the program run as the unprivileged user
USER (scripts/setup creates it), switched to with setpriv, which keeps the
environment and the descriptors it is given: the program's test-event pipe
crosses the switch as an inherited descriptor, like any other launch. The
test itself stays root and reaches everything of the session from outside:
sway's IPC socket (swaymsg), its Wayland socket (grim) and the session bus
(its configuration lets any user connect, so a test's stand-in services can
join it).

Each session has its own runtime folder (owned by the user, 0700), HOME,
D-Bus daemon and sway with a headless output of 1600x1000. sway's
`focus_on_window_activation focus` makes a valid activation focus the window
(sway's default only marks it urgent), as the desktops users have do; a
test class may choose another answer (focus_on_window_activation).
"""
import json
import os
import pwd
import shutil
import subprocess

from harness import ARTIFACTS, DEVTOOLS_PORT, PROGRAM, TITLE, Desktop, DesktopTest, require_test_events, run, wait_for

USER = "tovrelunka-gui"
OUTPUT_SIZE = (1600, 1000)


def session_user():
    """The user sway and the program run as: None when the tests are not
    root (they then run as the test's own user)."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        raise AssertionError("the user %s is missing: scripts/setup creates it" % USER)


class SwayDesktop(Desktop):
    """A headless sway session with private folders and helpers. With
    `xwayland`, sway runs Xwayland too and the program's environment has its
    DISPLAY, as a Wayland desktop gives it."""

    xwayland = False
    # sway's answer to a valid activation: "focus" (as desktops users have
    # do), "smart" (sway's default: focus when the window's workspace shows,
    # else mark it urgent), "urgent".
    focus_on_window_activation = "focus"

    def __init__(self, name):
        self._prepare(name)
        self.user = session_user()
        self.sway = None
        try:
            self._start()
        except BaseException:
            self.close()  # the test never gets this session: leave nothing running
            raise

    def _start(self):
        if self.user:
            # The whole test folder becomes the user's: HOME, the runtime
            # folder, and the logs the test reads as root anyway.
            for top, dirs, files in os.walk(self.dir):
                for name in [top] + [os.path.join(top, f) for f in dirs + files]:
                    os.chown(name, self.user.pw_uid, self.user.pw_gid)
            os.chmod(self.dir, 0o755)
        self.bus_address = "unix:path=" + os.path.join(self.dir, "bus")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "QT_QPA_PLATFORM", "XAUTHORITY",
                     "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": self.home,
            "USER": self.user.pw_name if self.user else self.env.get("USER", ""),
            "LOGNAME": self.user.pw_name if self.user else self.env.get("LOGNAME", ""),
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_SESSION_TYPE": "wayland",
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            # The engine's sandbox needs user namespaces that test containers
            # do not give; the program itself never turns it off.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % DEVTOOLS_PORT,
        })

        bus_config = os.path.join(self.dir, "bus.conf")
        with open(bus_config, "w") as f:
            f.write("""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""" % self.bus_address)
        self.spawn_as_user(["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + bus_config],
                           log="dbus")
        wait_for(lambda: os.path.exists(os.path.join(self.dir, "bus")), what="the session bus")

        # sway writes what its clients get (Wayland socket, IPC socket,
        # Xwayland's display) into a file once it runs: its `exec` commands
        # run with sway's own environment.
        self.session_file = os.path.join(self.dir, "session.env")
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d position 0 0\n" % OUTPUT_SIZE)
            f.write("focus_on_window_activation %s\n" % self.focus_on_window_activation)
            f.write("xwayland %s\n" % ("enable" if self.xwayland else "disable"))
            f.write("default_border none\n")
            # Xwayland starts on the first X client; the display number is
            # known before that.
            f.write("exec printf '%%s\\n' \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" \"${DISPLAY:-}\" > %s.part"
                    " && mv %s.part %s\n" % (self.session_file, self.session_file, self.session_file))
        if self.user and subprocess.run(self.as_user(["test", "-x", PROGRAM]), env=self.env).returncode:
            raise AssertionError("the user %s cannot run %s: the build folder must be readable by "
                                 "other users" % (USER, PROGRAM))
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1")
        self.sway = self.spawn_as_user(["sway", "--config", config], log="sway", env=sway_env)

        def session():
            if self.sway.poll() is not None:
                raise AssertionError("sway ended with status %d: %s" % (
                    self.sway.returncode, self.app_log("sway")[-2000:]))
            try:
                with open(self.session_file) as f:
                    return f.read().split("\n")
            except FileNotFoundError:
                return None
        wayland, self.swaysock, display = wait_for(session, timeout=60, what="sway")[:3]
        self.env["WAYLAND_DISPLAY"] = wayland
        if display:
            self.env["DISPLAY"] = display

    # -- processes ---------------------------------------------------------
    def as_user(self, cmd):
        """`cmd` run as the session's user (unchanged when the tests are not root)."""
        if not self.user:
            return list(cmd)
        return ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid,
                "--init-groups", "--"] + list(cmd)

    def spawn_as_user(self, cmd, log=None, env=None, **kw):
        return self.spawn(self.as_user(cmd), log=log or os.path.basename(cmd[0]), env=env, **kw)

    def launch(self, args=(), log="app", env=None, program=None):
        """Starts the program as the session's user; it writes its events to
        self.events (the pipe's write end is inherited across the switch)."""
        require_test_events()
        return self.spawn_as_user([program or PROGRAM, self.events.argument(), *args], log=log, env=env,
                                  pass_fds=(self.events.write_fd,))

    # -- sway ----------------------------------------------------------------
    def swaymsg(self, *args):
        r = run(["swaymsg", "--socket", self.swaysock, "--raw", *args], env=self.env, check=True)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def command(self, text):
        """Runs a sway command (as `swaymsg <text>`); fails the test when sway refuses it."""
        answers = self.swaymsg(text)
        for answer in answers:
            if not answer.get("success"):
                raise AssertionError("sway refused %r: %s" % (text, answer))

    def tree(self):
        return self.swaymsg("-t", "get_tree")

    def views(self):
        """Every window (view) sway manages, floating ones too, as sway
        describes it: name (title), app_id (native) or window_properties
        (Xwayland), shell ("xdg_shell" or "xwayland"), pid, focused, urgent,
        visible, rect."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("shell"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.tree())
        return found

    def view(self, title=TITLE):
        """The window titled `title`, or None."""
        return next((v for v in self.views() if v.get("name") == title), None)

    def main_window(self, timeout=30):
        """Waits for the program's window to be mapped; answers sway's node."""
        return wait_for(lambda: self.view(), timeout=timeout, what="the main window in sway's tree")

    def wait_view(self, predicate, title=TITLE, timeout=30, what="the window's state"):
        """Waits until sway's node of the window satisfies `predicate`."""
        def check():
            v = self.view(title)
            return v if v and predicate(v) else None
        return wait_for(check, timeout=timeout, what=what)

    def focused(self):
        """The focused window's node, or None."""
        return next((v for v in self.views() if v.get("focused")), None)

    def activation_token(self, app_id=None):
        """A fresh activation token that may focus a window, as a launcher
        hands it to the program it starts. sway 1.8 and later give one to
        each program their own `exec` starts (XDG_ACTIVATION_TOKEN), and a
        token asked for by a client without a focused surface there only
        marks the window urgent (focus-stealing prevention). sway 1.7 gives
        `exec` none and lets any valid token focus: there the token is asked
        for as a launcher without a surface asks (tests/gui/activation_token.c)."""
        self._tokens = getattr(self, "_tokens", 0) + 1
        path = os.path.join(self.dir, "exec-token-%d" % self._tokens)
        self.command("exec printf 'token=%%s\\n' \"${XDG_ACTIVATION_TOKEN:-}\" > %s.part && mv %s.part %s"
                     % (path, path, path))
        wait_for(lambda: os.path.exists(path), what="sway's exec to write its token")
        with open(path) as f:
            token = f.read().strip()[len("token="):]
        if token:
            return token
        helper = os.path.join(os.path.dirname(PROGRAM), "activation_token")
        r = run(self.as_user([helper] + ([app_id] if app_id else [])), env=self.env)
        return r.stdout.strip()

    # -- screenshots ----------------------------------------------------------
    def screenshot(self, name, node=None):
        """The whole output (or one window's rectangle), taken with grim,
        into the artifacts folder. sway 1.7 applies the layout change of an
        activation (the workspace switch to the activated window) only with
        its next transaction: its tree already tells the new focus while the
        screen still shows the old workspace. Any command commits it, so a
        no-op goes first."""
        self.command("nop")
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        cmd = ["grim"]
        if node is not None:
            r = node["rect"]
            cmd += ["-g", "%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"])]
        run(cmd + [path], env=self.env)
        return path

    # -- clean-up ----------------------------------------------------------
    def close(self):
        self.stop_processes()
        self.events.close()
        self.remove_folders()


class SwayTest(DesktopTest):
    """A test case with a fresh headless sway session per test."""

    desktop = SwayDesktop


def tools_missing():
    """Why the Wayland tests cannot run here, or None."""
    for tool in ("sway", "swaymsg", "grim", "setpriv", "dbus-daemon"):
        if shutil.which(tool) is None:
            return tool + " is not installed (scripts/setup installs it)"
    return None
