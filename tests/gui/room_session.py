"""Helpers for GUI tests in the demo service's meeting room: signing in the
way the program does it (a tovrelunka:// link handed to the running copy),
finding elements and the program's pop-up menus."""
import urllib.request

from harness import SERVICE_BASE_URL, TimedOut, page_gone_errors, wait_for

ROOM = SERVICE_BASE_URL + "/room"
# Fake camera and microphone; the permission decision is still the program's.
FAKE_DEVICES = "--use-fake-device-for-media-stream"


def launch_for_room(desk, chromium_flags=FAKE_DEVICES, lang="en_US.UTF-8"):
    """Starts the service and the program (in the given language, with the
    given engine switches); answers the program's process and main window."""
    desk.start_service()
    env = dict(desk.env)
    env["LANG"] = lang
    env.pop("LANGUAGE", None)
    env.pop("LC_ALL", None)
    if chromium_flags:
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = chromium_flags
    app = desk.launch(env=env)
    window = desk.main_window()
    # The service page has run its own script (its ready beacon) and its
    # load has ended: a user signs in from the loaded page, never while the
    # start page forwards. (The beacon comes before the load's end; a sign-in
    # link handed over in between joins that load, and the engine reports
    # the room's load as the end of the load of "/".)
    desk.wait_request("/api/ready")
    desk.wait_event("load", window="main", status="ok", url=SERVICE_BASE_URL + "/",
                    what="the service page's load to end")
    return app, window


def sign_in(desk):
    """Signs in as the browser would end it: the service's sign-in page names
    the desktop link, and a later launch hands it to the running program,
    which redeems it; the service then shows the room."""
    with urllib.request.urlopen(SERVICE_BASE_URL + "/auth/signin", timeout=10) as r:
        link = r.headers["X-Desktop-Link"]
    mark = desk.events.mark()
    later = desk.launch([link], log="later-copy")
    desk.wait_event("handover", since=mark, what="the later copy to hand over")
    later.wait(timeout=30)
    # The room, as the service and the page see it. Not the engine's load
    # report: a link handed over while the service page still loads starts
    # its load under that load, and the engine (Qt 6.4) reports the service
    # page's end ("load ok" of "/", with the pending redeem's status 0) and
    # nothing at all of the redeem's and the room's load, though the room
    # loads and runs.
    desk.wait_request("/room", timeout=60)
    wait_for(lambda: room_value(desk, "document.readyState") == "complete", timeout=60,
             what="the meeting room")
    # On the screen too: the room's dark header, not the white of a page not yet drawn.
    window = desk.main_window()
    wait_for(lambda: max(pixel(desk, window, 20, 20)) < 80, what="the room to be drawn")


def pixel(desk, window, x, y):
    """The colour (r, g, b) of `window` at (x, y), as on the screen."""
    out = desk.x("import", "-window", str(window), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-").stdout
    return tuple(float(v) for v in out.splitlines()[1].split("(", 1)[1].split(")", 1)[0].split(",")[:3])


def room_value(desk, expression):
    """`expression` evaluated in the room, or None while the room is not there."""
    try:
        return desk.evaluate(expression, ROOM, timeout=5)
    except (TimedOut, *page_gone_errors()):  # not there yet, or navigating
        return None


def center(desk, selector, prefix=ROOM):
    """The centre of the first element matching `selector`, in window coordinates."""
    return desk.element_centre(selector, prefix)


def popups(desk):
    """Pop-up windows (menus) of the program that are on the screen."""
    r = desk.x("xdotool", "search", "--onlyvisible", "--classname", "tovrelunka-rizi", check=False)
    main = set(desk.windows())
    return [int(w) for w in r.stdout.split() if int(w) not in main]


def open_context_menu(desk, window, x, y):
    """Right-clicks at (x, y) in `window` and waits for the menu to be drawn;
    answers its window."""
    mark = desk.events.mark()
    desk.click(window, x, y, button=3)
    desk.wait_event("menu", since=mark, state="drawn", timeout=15, what="the context menu")
    return wait_for(lambda: (popups(desk) or [None])[0], timeout=15, what="the context menu's window")


def choose(desk, index):
    """Picks the menu entry at `index` (0 = first enabled entry) with the keyboard."""
    mark = desk.events.mark()
    desk.x("xdotool", "key", *["Down"] * (index + 1), "Return")
    desk.wait_event("menu", since=mark, state="hidden", what="the menu to close")
    wait_for(lambda: not popups(desk), what="the menu's window to go")


def dismiss(desk):
    mark = desk.events.mark()
    desk.x("xdotool", "key", "Escape")
    desk.wait_event("menu", since=mark, state="hidden", what="the menu to close")
    wait_for(lambda: not popups(desk), what="the menu's window to go")
