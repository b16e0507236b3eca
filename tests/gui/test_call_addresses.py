"""What a call offers the other side: the addresses WebRTC gathers, its ICE
candidates. The engine lets a page's connections offer the machine's own
addresses ("typ host" with the address) only when the page's origin holds the
camera and microphone grant; every other page gets a random ".local" name
in their place, which keeps its addresses hidden. The service's calls must
offer its addresses even when it connects before asking for the camera, as
a browser does for a site the user gave the camera to; pages of other
origins, and their frames inside the service's page, must still get names
only.

WebRTC gathers nothing on the loopback device, so this file's network
namespace gets a second device (a veth pair, nothing behind it) holding the
loopback-range address the service's calls offer, and a default route
through a documentation-range address (TEST-NET-1): that is the address the
engine hides behind a ".local" name. Nothing leaves the namespace.

With Chromium installed (scripts/setup --with-bench), it is run on the same
page in the same namespace, with the camera and microphone permission given
to the service in its profile, and the program must offer the same
candidates."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.request

from harness import ARTIFACTS, SERVICE_BASE_URL, DesktopTest, event_address, page_gone_errors, wait_for

SERVICE = SERVICE_BASE_URL + "/"
PROBE = SERVICE + "test/probe"  # service/demo_service.py: offerCandidates()
OTHER_PORT = int(SERVICE_BASE_URL.rsplit(":", 1)[1]) + 1
OTHER = "http://127.0.0.1:%d/" % OTHER_PORT  # another origin: the same host, another port
OTHER_PROBE = OTHER + "test/probe"
CALL_ADDRESS = "127.0.0.2"  # on the second device: the host candidate
ROUTE_ADDRESS = "192.0.2.2"  # the default route's source: what ".local" names stand for
FAKE_DEVICES = "--use-fake-device-for-media-stream"
CHROMIUM_DEBUGGING_PORT = 9334


def setUpModule():
    for cmd in (["ip", "link", "add", "tvrcand0", "type", "veth", "peer", "name", "tvrcand1"],
                ["ip", "addr", "add", CALL_ADDRESS + "/8", "dev", "tvrcand0"],
                ["ip", "addr", "add", ROUTE_ADDRESS + "/24", "dev", "tvrcand0"],
                ["ip", "link", "set", "tvrcand0", "up"],
                ["ip", "link", "set", "tvrcand1", "up"],
                ["ip", "route", "add", "default", "via", "192.0.2.1", "dev", "tvrcand0"]):
        subprocess.run(cmd, check=True)


def candidates(lines):
    """The candidates of "a=candidate:" lines as (transport, address, type),
    sorted, once each (a line per media section repeats them)."""
    found = set()
    for line in lines:
        words = line.split()
        found.add((words[2].lower(), words[4], words[words.index("typ") + 1]))
    return sorted(found)


def offer(evaluate, media):
    """What offerCandidates(media) answers, run by `evaluate` (expression -> value)."""
    return evaluate("offerCandidates(%s)" % json.dumps(media))


class CallAddressesTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.desk.start_service()
        self.desk.start_service(port=OTHER_PORT, log=os.path.join(self.desk.dir, "other.jsonl"))
        self.offers = []  # (who, case, lines) for the artifact

    def tearDown(self):
        os.makedirs(ARTIFACTS, exist_ok=True)
        with open(os.path.join(ARTIFACTS, "call-offers-%s.txt" % self._testMethodName), "w") as f:
            for who, case, lines in self.offers:
                f.write("%s, %s:\n%s\n\n" % (who, case, "\n".join(lines) or "(no candidate)"))

    def launch(self):
        env = dict(self.desk.env)
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = FAKE_DEVICES
        self.desk.launch(env=env)
        self.desk.main_window()

    def go(self, address, from_prefix):
        mark = self.desk.events.mark()
        self.desk.evaluate("location.href = %s; true" % json.dumps(address), from_prefix)
        self.desk.wait_event("load", since=mark, status="ok", url=event_address(address),
                             what="the page at " + address)

    def program_offer(self, prefix, media):
        result = offer(lambda expression: self.desk.evaluate(expression, prefix), media)
        self.offers.append(("program", "%s, media %s" % (prefix, media), result["candidates"]))
        return result

    def frame_offer(self, media):
        """An offer from the foreign frame of the service's page at /test/frame."""
        result = self.desk.evaluate("""new Promise(r => {
            addEventListener("message", e => r(e.data));
            const frame = document.getElementById("frame");
            const ask = () => frame.contentWindow.postMessage({id: 1, offer: %s}, "*");
            if (frame.contentDocument === null) ask(); else frame.onload = ask; })""" % json.dumps(media),
                                    SERVICE + "test/frame")
        self.assertIn("ok", result, result)
        self.offers.append(("program", "a frame of %s in the service's page, media %s" % (OTHER, media),
                            result["ok"]["candidates"]))
        return result["ok"]

    def assert_addresses(self, result):
        found = candidates(result["candidates"])
        self.assertIn(("udp", CALL_ADDRESS, "host"), found)
        self.assertEqual([c for c in found if c[1].endswith(".local")], [], found)

    def assert_names_only(self, result):
        found = candidates(result["candidates"])
        # The default route's address is there to be hidden: a candidate
        # stands for it.
        self.assertNotEqual(found, [], "no candidate at all")
        for transport, address, kind in found:
            self.assertRegex(address, r"^[0-9a-f-]{36}\.local$")
        joined = "\n".join(result["candidates"])
        self.assertNotIn(CALL_ADDRESS, joined)
        self.assertNotIn(ROUTE_ADDRESS, joined)

    def test_the_service_offers_its_addresses_and_other_origins_names_only(self):
        self.launch()
        self.go(PROBE, SERVICE)
        # "before" first: the grant the program gives on a request stays in
        # the engine for the rest of the run, so only a connection made
        # before the run's first request shows whether the service holds
        # the grant from the start.
        for media in ("before", "none", "after"):
            with self.subTest(media=media):
                result = self.program_offer(PROBE, media)
                self.assertEqual(result["media"], "refused" if media == "none" else "granted")
                self.assert_addresses(result)

        # A foreign frame in the service's page, even with camera and
        # microphone delegated to it, holds no grant.
        self.go(SERVICE + "test/frame?allow=camera%3B%20microphone&src=" + OTHER_PROBE, PROBE)
        for media in ("before", "none"):
            with self.subTest(frame=media):
                result = self.frame_offer(media)
                self.assertEqual(result["media"], "refused")
                self.assert_names_only(result)

        # A page of another origin.
        self.go(OTHER_PROBE, SERVICE)
        for media in ("before", "none"):
            with self.subTest(other=media):
                result = self.program_offer(OTHER_PROBE, media)
                self.assertEqual(result["media"], "refused")
                self.assert_names_only(result)

    @unittest.skipUnless(shutil.which("chromium"), "Chromium is not installed (scripts/setup --with-bench)")
    def test_the_same_candidates_as_chromium(self):
        chromium = self.chromium_offers()
        self.launch()
        self.go(PROBE, SERVICE)
        program = self.program_offer(PROBE, "before")
        self.go(OTHER_PROBE, PROBE)
        program_other = self.program_offer(OTHER_PROBE, "before")
        self.assertEqual(candidates(program["candidates"]), candidates(chromium[PROBE]["candidates"]))
        # Names are new for every connection: the same kinds of candidate.
        anonymous = lambda lines: [(t, re.sub(r"^.*\.local$", "NAME.local", a), k)  # noqa: E731
                                   for t, a, k in candidates(lines)]
        self.assertEqual(anonymous(program_other["candidates"]),
                         anonymous(chromium[OTHER_PROBE]["candidates"]))

    def chromium_offers(self):
        """Chromium's offers from the service's probe page and the other
        origin's, each from a connection made before camera and microphone
        are asked for, with both permissions given to the service in the
        profile as a user gives them once."""
        profile = tempfile.mkdtemp(prefix="chromium-", dir=self.desk.dir)
        granted = {SERVICE_BASE_URL + ",*": {"setting": 1}}
        os.makedirs(os.path.join(profile, "Default"))
        with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
            json.dump({"profile": {"content_settings": {"exceptions": {
                "media_stream_camera": granted, "media_stream_mic": granted}}}}, f)
        browser = self.desk.spawn(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--user-data-dir=" + profile, "--remote-debugging-port=%d" % CHROMIUM_DEBUGGING_PORT,
             FAKE_DEVICES, "about:blank"], log="chromium")
        try:
            offers = {}
            for address in (PROBE, OTHER_PROBE):
                target = wait_for(lambda: next((t for t in self.chromium_targets() if t["type"] == "page"), None),
                                  what="Chromium's page")
                self.desk.evaluate_in(target, "location.href = %s; true" % json.dumps(address))

                def arrived():
                    try:
                        return self.desk.evaluate_in(target, "location.href === %s && document.readyState"
                                                     " === 'complete'" % json.dumps(address), timeout=10)
                    except page_gone_errors():
                        return False
                wait_for(arrived, what="Chromium at " + address)
                offers[address] = offer(lambda expression: self.desk.evaluate_in(target, expression), "before")
                self.offers.append(("chromium", "%s, media before" % address, offers[address]["candidates"]))
            return offers
        finally:
            browser.terminate()
            browser.wait(timeout=10)

    @staticmethod
    def chromium_targets():
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % CHROMIUM_DEBUGGING_PORT,
                                        timeout=2) as r:
                return json.loads(r.read().decode())
        except OSError:
            return []


if __name__ == "__main__":
    unittest.main()
