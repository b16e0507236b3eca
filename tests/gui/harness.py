"""Test harness for the real program under Xvfb.

Each test gets its own X display (Xvfb with a window manager), HOME and XDG
folders; the `isolate` wrapper gives the whole test process a private network
namespace and D-Bus session, so the demo service can take its fixed loopback
port in every test at once.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TOVRELUNKA_BUILD_DIR", os.path.join(ROOT, "build"))
PROGRAM = os.path.join(BUILD, "bin", "tovrelunka-rizi")
ARTIFACTS = os.environ.get("TOVRELUNKA_ARTIFACTS", os.path.join(BUILD, "artifacts"))
SERVICE = os.path.join(ROOT, "service", "demo_service.py")
SERVICE_BASE_URL = os.environ.get("TOVRELUNKA_SERVICE_BASE_URL", "http://127.0.0.1:8765")
TITLE = "Tovrelunka Rizi"


def _engine_version():
    """The Qt WebEngine version the build uses (written by tests/gui/CMakeLists.txt)."""
    try:
        with open(os.path.join(BUILD, "tests", "gui", "engine-version")) as f:
            return tuple(int(part) for part in f.read().strip().split(".")[:2])
    except (OSError, ValueError):
        return (0, 0)


ENGINE_VERSION = _engine_version()
# Qt 6.8 lets the user choose a screen or a window to share (the program's
# chooser); Qt 6.4 captures the first screen whole after the program's question.
ENGINE_CHOOSES_SHARE_SOURCE = ENGINE_VERSION >= (6, 8)
# Qt 6.8's engine opens a connection for a page's <link rel=preconnect>;
# Qt 6.4's takes the hint and does nothing with it.
ENGINE_OPENS_HINTED_CONNECTIONS = ENGINE_VERSION >= (6, 8)
DEVTOOLS_PORT = 9333

def build_facts():
    """The version and User-Agent the build was configured with (build_facts.json)."""
    try:
        with open(os.path.join(BUILD, "build_facts.json"), encoding="utf-8") as f:
            return json.load(f)
    except OSError:
        return {"version": None, "user_agent": None}


VERSION = build_facts()["version"]
USER_AGENT = build_facts()["user_agent"]


class TimedOut(AssertionError):
    """What a wait reports when its deadline has passed."""


def wait_for(predicate, timeout=30.0, interval=0.1, what="condition"):
    """Polls `predicate` until it returns a true value; fails the test after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimedOut("timed out waiting for " + what)
        time.sleep(interval)


class Event(dict):
    """One line of the program's test events: its name, and its fields as a
    dict (values decoded)."""

    def __init__(self, name, fields, index):
        super().__init__(fields)
        self.name = name
        self.index = index
        self.time = None  # when the harness read it (time.time())

    def __repr__(self):
        return "%s %s" % (self.name, dict.__repr__(self))

    @staticmethod
    def parse(line, index):
        words = line.split(" ")
        fields = {}
        for word in words[1:]:
            key, _, value = word.partition("=")
            fields[urllib.parse.unquote(key)] = urllib.parse.unquote(value, errors="replace")
        return Event(urllib.parse.unquote(words[0]), fields, index)


class Events:
    """The events a test build of the program writes (core/test_events.h):
    every copy the desktop launches gets the write end of one pipe
    (--test-events-fd), and a thread collects the lines as they come.

    `wait` and `assert_none` match an event by name and by fields: a field
    given as text must be equal, one given as a function must answer true
    for the value (a function in place of the name gets the whole event).
    Fields with "-" in their names are given with "_". `since` (from
    `mark()`) leaves out what came before."""

    def __init__(self, log):
        read_fd, self.write_fd = os.pipe()
        self._reader = os.fdopen(read_fd, "r", encoding="utf-8", errors="replace", newline="\n")
        self._log = log  # every line as it came, for the test's logs
        self._events = []
        self._changed = threading.Condition()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self._reader:
            if not line.endswith("\n"):
                break  # a writer that ended mid-line
            with open(self._log, "a") as log:
                log.write(line)
            event = Event.parse(line[:-1], len(self._events))
            event.time = time.time()  # as it came, on the service log's clock
            with self._changed:
                self._events.append(event)
                self._changed.notify_all()

    def argument(self):
        return "--test-events-fd=%d" % self.write_fd

    def mark(self):
        """A point to look from: only events after it count."""
        with self._changed:
            return len(self._events)

    def all(self, event=None, since=0, **fields):
        with self._changed:
            return [e for e in self._events[since:] if self._matches(e, event, fields)]

    @staticmethod
    def _matches(event, name, fields):
        if callable(name):
            return name(event)
        if name is not None and event.name != name:
            return False
        for key, want in fields.items():
            key = key.replace("_", "-")
            if key not in event:
                return False
            if callable(want) and not want(event[key]):
                return False
            if not callable(want) and event[key] != str(want):
                return False
        return True

    def wait(self, event, since=0, timeout=30.0, what=None, count=1, **fields):
        """The first (or `count`-th) event named `event` with `fields` after
        `since`; waits for it up to `timeout` seconds and fails the test
        without it."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for e in self._events[since:]:
                    if self._matches(e, event, fields):
                        count -= 1
                        if count == 0:
                            return e
                since = max(since, len(self._events))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimedOut("timed out waiting for %s (event %s %s); the last events: %s" % (
                        what or event, event, fields, self._events[-8:]))
                self._changed.wait(left)

    def assert_none(self, event, window=1.0, since=None, what=None, **fields):
        """Fails the test as soon as an event named `event` with `fields`
        comes (after `since`, default now) within `window` seconds."""
        if since is None:
            since = self.mark()
        deadline = time.monotonic() + window
        with self._changed:
            while True:
                for e in self._events[since:]:
                    if self._matches(e, event, fields):
                        raise AssertionError("unexpected %s: %r" % (what or event, e))
                since = len(self._events)
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                self._changed.wait(left)

    def close(self):
        """Call once every program has ended: the reader then sees the end."""
        os.close(self.write_fd)
        self._thread.join(timeout=5)
        if not self._thread.is_alive():
            self._reader.close()


def starts(prefix):
    """A field test: the value begins with `prefix`."""
    return lambda value: value.startswith(prefix)


def event_address(url):
    """A page's address as events report it: no query or fragment."""
    return url.split("#", 1)[0].split("?", 1)[0]


def signin_link():
    """A fresh sign-in link from the running demo service, as its sign-in page
    hands it to the browser: tovrelunka://auth/done?token=<one-time token>."""
    import urllib.request
    with urllib.request.urlopen(SERVICE_BASE_URL + "/auth/signin", timeout=10) as answer:
        return answer.headers["X-Desktop-Link"]


def json_lines(path):
    """The records of a log written a JSON object per line (the demo
    service's), none while it does not exist yet."""
    try:
        with open(path, encoding="utf-8") as f:
            # A line still being written has no line feed yet.
            return [json.loads(line) for line in f if line.endswith("\n")]
    except FileNotFoundError:
        return []


def run(cmd, env=None, check=True, timeout=20):
    return subprocess.run(cmd, env=env, check=check, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class PageGone(AssertionError):
    """The page's document or process went away during an evaluation."""


class ScriptFailed(AssertionError):
    """The script run in a page threw."""


def page_gone_errors():
    """What asking a page that is being replaced raises: the document's
    answer never comes, or its debugging endpoint is gone (the connection is
    refused, reset, or the handshake finds no such page)."""
    import websocket
    return (PageGone, ConnectionError, websocket.WebSocketException)


class Desktop:
    """An X display with a window manager, private folders and helpers."""

    def __init__(self, name):
        self._prepare(name)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # Tests run as root in containers, where the engine's sandbox
            # cannot start; the program itself never turns it off.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QT_QPA_PLATFORM": "xcb",
            # An X11 session, whatever session the tests were started from
            # (the program decides by it whether the screen can be captured).
            "XDG_SESSION_TYPE": "x11",
            # The engine's own debugging endpoint, so tests can run script in
            # the program's pages as the page itself would.
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % DEVTOOLS_PORT,
        })
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = self.spawn(["openbox", "--sm-disable"], log="openbox")
        def wm_ready():
            try:
                return run(["wmctrl", "-m"], env=self.env, check=False, timeout=5).returncode == 0
            except subprocess.TimeoutExpired:  # a busy machine: ask again
                return False
        try:
            wait_for(wm_ready, timeout=90, what="the window manager")
        except AssertionError:
            self.close()  # the test never gets this desktop: leave no X server behind
            raise

    def _prepare(self, name):
        """The test's private folders, its event pipe and process list."""
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="tovrelunka-gui-")
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        for d in (self.home, self.runtime, os.path.join(self.home, "Desktop")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.processes = []
        self.service_log = os.path.join(self.dir, "requests.jsonl")
        self.events = Events(os.path.join(self.dir, "events.log"))
        self._pointer = {}  # window -> where the pointer was last moved to

    # -- processes -------------------------------------------------------
    def spawn(self, cmd, log=None, env=None, **kw):
        out = open(os.path.join(self.dir, (log or os.path.basename(cmd[0])) + ".log"), "ab")
        p = subprocess.Popen(cmd, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, **kw)
        out.close()
        self.processes.append(p)
        return p

    def start_service(self, hang=False, no_content=False, host="127.0.0.1", log=None, test_hooks=True,
                      port=None, hold=(), connection_log=None):
        """Starts the demo service on `host` at the compiled-in port (or
        `port`). Its requests go to `log` (default: the main request log).
        With `hang` it accepts and never answers; with `no_content` its "/"
        answers 204, so the start page's forward ends and the start page
        stays. Its test pages (/test/...) are there unless `test_hooks` is
        false. The answers to each path in `hold` wait for release(path).
        With `connection_log` it writes each TCP connection it takes there
        (see connections())."""
        port = port or int(SERVICE_BASE_URL.rsplit(":", 1)[1])
        cmd = ["python3", SERVICE, "--host", host, "--port", str(port), "--log", log or self.service_log]
        if test_hooks:
            cmd.append("--test-hooks")
        if hang:
            cmd.append("--hang")
        if no_content:
            cmd.append("--no-content")
        for path in hold:
            cmd += ["--hold", path]
        if connection_log:
            cmd += ["--connection-log", connection_log]
        p = self.spawn(cmd, log="service-%s-%d" % (host, port))
        import socket

        def up():
            try:
                socket.create_connection((host, port), timeout=0.5).close()
                return True
            except OSError:
                return False
        wait_for(up, what="the demo service")
        return p

    def release(self, path):
        """Lets the demo service answer the requests for `path` it holds
        (start_service(hold=...)), and every later one."""
        import urllib.parse
        import urllib.request
        with urllib.request.urlopen(SERVICE_BASE_URL + "/test/release?path=" + urllib.parse.quote(path),
                                    timeout=10) as answer:
            answer.read()

    def launch(self, args=(), log="app", env=None, program=None):
        """Starts the program (or `program`, a build of it) with `args`; it
        writes its events to self.events."""
        require_test_events()
        return self.spawn([program or PROGRAM, self.events.argument(), *args], log=log, env=env,
                          pass_fds=(self.events.write_fd,))

    def wait_event(self, event, since=0, timeout=30.0, what=None, count=1, **fields):
        return self.events.wait(event, since=since, timeout=timeout, what=what, count=count, **fields)

    def assert_no_event(self, event, window=1.0, since=None, what=None, **fields):
        self.events.assert_none(event, window=window, since=since, what=what, **fields)

    def stub_desktop_opener(self, delay=0.0, exit_code=0):
        """Replaces xdg-open for the program with a stub that records each
        address it is asked to open (see opened()) and opens nothing."""
        bindir = os.path.join(self.dir, "stub-bin")
        os.makedirs(bindir, exist_ok=True)
        self.opened_file = os.path.join(self.dir, "opened.txt")
        stub = os.path.join(bindir, "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nsleep %s\nprintf '%%s\\n' \"$*\" >> %s\nexit %d\n"
                    % (delay, self.opened_file, exit_code))
        os.chmod(stub, 0o755)
        self.env["PATH"] = bindir + os.pathsep + self.env["PATH"]

    def opened(self):
        try:
            with open(self.opened_file) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def app_log(self, log="app"):
        with open(os.path.join(self.dir, log + ".log"), errors="replace") as f:
            return f.read()

    # -- service log -----------------------------------------------------
    def requests(self):
        return json_lines(self.service_log)

    @staticmethod
    def connections(log):
        """The connection events a service started with `connection_log=log`
        wrote: {"time", "event" ("accept"), "peer" (the client's port)}."""
        return json_lines(log)

    def wait_request(self, path, timeout=30, query_prefix=None):
        def found():
            for r in self.requests():
                if r["path"] == path and (query_prefix is None or r["query"].startswith(query_prefix)):
                    return r
            return None
        return wait_for(found, timeout=timeout, what="a request for " + path)

    # -- X windows -------------------------------------------------------
    def x(self, *cmd, check=True):
        return run(list(cmd), env=self.env, check=check)

    def windows(self, title=TITLE):
        import re
        r = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title), check=False)
        return [int(w) for w in r.stdout.split()]

    def main_window(self, timeout=30):
        return wait_for(lambda: (self.windows() or [None])[0], timeout=timeout, what="the main window")

    def geometry(self, window):
        out = self.x("xdotool", "getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def xprop(self, window, *props):
        return self.x("xprop", "-id", str(window), *props).stdout

    def active_window(self):
        r = self.x("xdotool", "getactivewindow", check=False)
        return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None

    def is_viewable(self, window):
        r = self.x("xwininfo", "-id", str(window), check=False)
        return "Map State: IsViewable" in r.stdout

    def move_pointer(self, window, x, y):
        """Moves the pointer to (x, y) inside `window`, a web window of the
        program, and waits until the program has seen it there."""
        x, y = int(x), int(y)
        if self._pointer.get(window) == (x, y):
            return  # already there: no motion to see
        mark = self.events.mark()
        self.x("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        self.events.wait("pointer", since=mark, x=x, y=y, what="the program to see the pointer at %d,%d" % (x, y))
        self._pointer[window] = (x, y)

    def click(self, window, x, y, reached=None, button=1):
        """Clicks (left button, or `button`) at (x, y) inside `window`, a web
        window of the program, as a person would: the pointer enters the
        window and moves over it first (the page takes a press only from a
        pointer it has seen arrive), then the button goes down and up; each
        step waits until the program has seen it. With `reached`, a
        predicate telling that the page got the click, waits for that too.
        Answers the program's event for the click."""
        for px, py in ((5, 5), (15, 15), (x, y)):
            self.move_pointer(window, px, py)
        mark = self.events.mark()
        self.x("xdotool", "click", str(button))
        # A menu that opens on the press takes the release for itself.
        seen = self.events.wait("click", since=mark, phase="press" if button == 3 else "release",
                                x=int(x), y=int(y), what="the program to see the click at %d,%d" % (x, y))
        if reached is not None:
            wait_for(reached, what="the click to reach the page")
        return seen

    def wm_state(self, window):
        """The ICCCM state: "Normal", "Iconic" (minimized) or "Withdrawn" (hidden)."""
        out = self.x("xprop", "-id", str(window), "WM_STATE", check=False).stdout
        for state in ("Normal", "Iconic", "Withdrawn"):
            if "window state: " + state in out:
                return state
        return "Withdrawn"

    def close_window(self, title=TITLE):
        self.x("wmctrl", "-c", title)

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        self.x("import", "-window", "root", path)
        return path

    # -- the tray, as a tray host sees it over D-Bus ---------------------
    def start_tray_host(self):
        """Starts a StatusNotifierWatcher that reports a tray host, so the
        program exports its tray icon on the session bus. Call before
        launching the program."""
        self.tray_items_file = os.path.join(self.dir, "tray-items.txt")
        self.spawn(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     "sni_watcher.py"), self.tray_items_file],
                   log="watcher")
        import dbus
        self.bus = dbus.SessionBus()
        wait_for(lambda: self.bus.name_has_owner("org.kde.StatusNotifierWatcher"), what="the watcher")

    def tray_item(self):
        """The program's tray item: (item object, its properties, its menu)."""
        import dbus

        def registered():
            if not os.path.exists(self.tray_items_file):
                return ""
            with open(self.tray_items_file) as f:
                return f.read().strip()
        line = wait_for(registered, what="the tray item to register")
        service, path = line.splitlines()[-1].split()
        item = self.bus.get_object(service, path)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        menu_path = props.Get("org.kde.StatusNotifierItem", "Menu")
        menu = dbus.Interface(self.bus.get_object(service, menu_path), "com.canonical.dbusmenu")
        return item, props, menu

    # -- script in pages (through the engine's debugging protocol) ---------
    def page_targets(self):
        import urllib.request
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % DEVTOOLS_PORT, timeout=2) as r:
                return json.loads(r.read().decode())
        except OSError:
            return []

    def evaluate(self, expression, url_prefix, timeout=30, user_gesture=False, target_type="page"):
        """Runs `expression` in the page (or other debugging target) whose
        address starts with `url_prefix` and answers its value (promises are
        awaited). With `user_gesture` it runs as if the user had just clicked
        in the document (full screen and similar requests need that)."""
        target = wait_for(lambda: next((t for t in self.page_targets()
                                        if t.get("type") == target_type and t["url"].startswith(url_prefix)),
                                       None),
                          timeout=timeout, what="a %s at %s" % (target_type, url_prefix))
        if target_type == "page" and not url_prefix.startswith("about:"):
            self.wait_document(target, url_prefix, timeout)
        return self.evaluate_in(target, expression, timeout, user_gesture)

    def element_centre(self, selector, url_prefix):
        """The centre of the first element matching the CSS `selector` in
        the page at `url_prefix`, in window coordinates: [x, y]."""
        return self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector),
                             url_prefix)

    def wait_document(self, target, url_prefix, timeout=30):
        """Waits until the page target's document is the one at `url_prefix`.
        A page target's address is the one the window shows, which for a
        load the program started is the new address before its document has
        replaced the one still running: the program's event for the load
        tells when it has. (The program's own generated pages are listed as
        about:blank.)"""
        self.wait_event("load", timeout=timeout, status=lambda s: s != "started",
                        url=starts(event_address(url_prefix)), what="the page at %s to load" % url_prefix)

        def arrived():
            try:
                return self.evaluate_in(target, "location.href", timeout).startswith(url_prefix)
            except page_gone_errors():  # replaced by a later load: ask the new document
                return False
        wait_for(arrived, timeout=timeout, what="the document at %s" % url_prefix)

    def evaluate_in(self, target, expression, timeout=30, user_gesture=False):
        import websocket
        ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=timeout,
                                         suppress_origin=True)
        try:
            ws.send(json.dumps({"id": 1, "method": "Runtime.evaluate",
                                "params": {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True, "userGesture": user_gesture}}))
            while True:
                message = json.loads(ws.recv())
                if message.get("id") == 1:
                    break
        finally:
            ws.close()
        if "result" not in message:
            raise PageGone("the page went away: %s" % message.get("error"))
        result = message["result"]
        if "exceptionDetails" in result:
            raise ScriptFailed("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait_bridge(self, url_prefix=None, target=None):
        """Waits until the page's document has its bridge (it may still be loading)."""
        check = "typeof window.__TOVRELUNKA__ === 'object'"

        def ready():
            try:
                if target:
                    return self.evaluate_in(target, check, timeout=10)
                return self.evaluate(check, url_prefix, timeout=60)
            except page_gone_errors():  # replaced by a later load: ask the new document
                return False
        wait_for(ready, timeout=60, what="the bridge in the page")

    def keep_start_page(self, own_origin="tovrelunka-app://localhost/", target=None, windows=("main",)):
        """Keeps the start page up for calls from it. The service must answer
        "/" with 204 (start_service(no_content=True)): once it has answered
        the start page's forward, the page stays and no navigation is left
        pending. A pending one would move the page's debugging session to the
        process prepared for the service. Any forward still on its way is
        stopped too."""
        self.wait_bridge(own_origin, target=target)
        for window in windows:
            self.wait_event("load", window=window, url=SERVICE_BASE_URL + "/", status=lambda s: s != "started",
                            what="the start page's forward to end in the window %s" % window)

        def stopped():
            try:
                if target:
                    return self.evaluate_in(target, "window.stop(); true", timeout=10)
                return self.evaluate("window.stop(); true", own_origin, timeout=10)
            except page_gone_errors():  # busy starting the navigation: ask again
                return False
        wait_for(stopped, what="the start page's forward to stop")

    def wait_frames(self, url_prefix, frames=2):
        """Waits until the page at `url_prefix` has drawn `frames` more frames
        (before a screenshot of what it just changed)."""
        self.evaluate("new Promise(r => { let n = %d; const next = () => --n ? requestAnimationFrame(next)"
                      " : r(true); requestAnimationFrame(next); })" % frames, url_prefix)

    def call(self, key, args=None, url_prefix=None):
        """Calls the bridge from a page: {"ok": value} or {"error": text}."""
        self.wait_bridge(url_prefix or SERVICE_BASE_URL)
        expression = ("window.__TOVRELUNKA__.invoke(%s, %s).then(v => ({ok: v === undefined ? null : v}),"
                      " e => ({error: e}))" % (json.dumps(key), json.dumps(args or {})))
        return self.evaluate(expression, url_prefix or SERVICE_BASE_URL)

    # -- clean-up --------------------------------------------------------
    def stop_processes(self):
        """Ends every process the test started, the last started first."""
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def close(self):
        self.stop_processes()
        self.events.close()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()
        self.remove_folders()

    def remove_folders(self):
        if os.environ.get("TOVRELUNKA_KEEP_TEST_DIRS"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def require_test_events():
    """The tests wait on the program's events, which only a test build
    writes (scripts/build configures one)."""
    cache = os.path.join(BUILD, "CMakeCache.txt")
    try:
        with open(cache) as f:
            if "TOVRELUNKA_TEST_EVENTS:BOOL=ON\n" in f.read():
                return
    except FileNotFoundError:
        pass
    raise AssertionError(
        "%s is not a test build: configure it with -DTOVRELUNKA_TEST_EVENTS=ON (scripts/build does)" % BUILD)


class DesktopTest(unittest.TestCase):
    """A test case with a fresh Desktop per test; prints the program's and the
    service's logs when the test fails."""

    desktop = Desktop  # the kind of session each test gets

    def setUp(self):
        self.desk = self.desktop(self.id())
        self.addCleanup(self.desk.close)
        self.addCleanup(self._dump_logs_if_failed)

    def _failed(self):
        # The outcome's own success flag cannot tell: unittest sets it afresh
        # for each clean-up it runs. The result's lists hold this test's
        # failures and errors, its subtests' included.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self or getattr(test, "test_case", None) is self
                   for test, _ in result.failures + result.errors)

    def _dump_logs_if_failed(self):
        if not self._failed():
            return
        for name in sorted(os.listdir(self.desk.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.desk.dir, name), errors="replace") as f:
                    print("----- %s -----\n%s" % (name, f.read()[-4000:]), file=sys.stderr, flush=True)
