#!/usr/bin/env python3
"""A small local stand-in for the meeting service (Python standard library only).

It serves a simple meeting-app page at "/", the browser sign-in pages, the
desktop redeem address and, after sign-in, a demo meeting room at /room
(meeting_room.py), and logs every request as one JSON line (method, path,
query, User-Agent) to the file given with --log, so tests can read what the
service received.

    demo_service.py [--host 127.0.0.1] [--port 8765] [--log FILE] [--hang | --no-content]
                    [--test-hooks [--hold PATH]...]
                    [--tls CERT KEY] [--connection-log FILE]

With --hang the port accepts connections and never answers (a service that
is down but reachable). With --no-content "/" answers 204 No Content, so a
browser that asks for it stays on the page it was showing; the other
addresses answer as usual.

The pages under /test/ exist only for the program's tests and only with
--test-hooks; without it they answer 404, so the demo a person starts
carries no test-only endpoint (one of them makes bridge calls for any page
that frames it). With --hold PATH (test hooks only) the answers to PATH
wait until /test/release?path=PATH is asked for, so a test can keep a load
of the program at that step for as long as it needs.

With --tls it serves HTTPS (TLS 1.2 or 1.3) with the certificate chain CERT
and its key KEY. --connection-log appends one JSON line per connection event
to FILE: "accept" when a TCP connection is taken, "handshake" when its TLS
handshake has ended (with "resumed" and the TLS version), "tls-failed";
each with the time and the client's port ("peer"), which the request log's
lines also carry, so a reader can tell which connection served a request.
"""
import argparse
import html
import http.cookies
import http.server
import json
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse

import workload
import meeting_room
import call_page

SESSION_COOKIE = "tovrelunka_demo_session"


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.pending_tokens = {}  # one-time sign-in token -> user name
        self.sessions = {}  # session id -> user name
        self.log_file = None
        self.no_content = False  # "/" answers 204 (see --no-content)
        self.cacheable_redeem = False  # the redeem answer may be cached (see --cacheable-redeem)
        self.test_hooks = False  # serve the /test/ pages (see --test-hooks)
        self.held = {}  # path -> event its answers wait for (see --hold)
        self.home = None  # where "/" sends the browser instead, when set (see /test/home)
        self.connection_log = None  # connection events (see --connection-log)

    def log(self, record, to=None):
        path = to or self.log_file
        if path is None:
            return
        line = json.dumps(record, ensure_ascii=False) + "\n"
        with self.lock:
            with open(path, "a", encoding="utf-8") as f:
                f.write(line)

    def log_connection(self, event, peer, **fields):
        if self.connection_log:
            self.log(dict(time=time.time(), event=event, peer=peer, **fields), to=self.connection_log)


STATE = State()

PAGE_STYLE = """
body { font-family: system-ui, sans-serif; background: #0b0d1a; color: #e8ecff;
       margin: 0; display: grid; place-items: center; min-height: 100vh; }
main { text-align: center; }
h1 { font-weight: 600; }
button { font-size: 16px; padding: 10px 22px; border-radius: 8px; border: 0;
         background: #5b8def; color: white; cursor: pointer; }
#status { margin-top: 14px; opacity: 0.8; min-height: 1.2em; }
"""

HOME_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Demo meeting service</title>
<style>{style}</style></head>
<body><main>
<h1 id="who">{who}</h1>
<p>Demo meeting room</p>
<button id="signin" type="button" style="width:320px;height:64px">Sign in with your browser</button>
<div id="status"></div>
{join}
</main>
<script>
  // Tell the service which User-Agent script sees.
  fetch("/api/client-info?ua=" + encodeURIComponent(navigator.userAgent)).catch(function () {{}});
  document.getElementById("signin").addEventListener("click", function () {{
    var status = document.getElementById("status");
    var bridge = window.__TOVRELUNKA__;
    if (!bridge) {{ status.textContent = "Open this page in the desktop app to sign in."; return; }}
    status.textContent = "Opening your browser\u2026";
    bridge.invoke("open_oauth_signin", {{}}).then(function () {{
      status.textContent = "Continue in your browser.";
    }}, function (err) {{
      status.textContent = "Could not open the browser: " + err;
      fetch("/api/client-error?text=" + encodeURIComponent(String(err))).catch(function () {{}});
    }});
  }});
</script>
<script src="/static/app.js"></script>
</body></html>
"""

SIGNIN_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title>
<style>{style}</style></head>
<body><main>
<h1>Signed in as demo-user</h1>
<p><a id="open" href="{link}">Open the desktop app</a></p>
</main>{auto}</body></html>
"""


# Pages for the program's tests: a page that frames another address, a page
# that calls the bridge when its parent asks (by message), and new-tab links.
FRAME_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Frame</title></head>
<body><iframe id="frame" src="{src}" allow="{allow}" width="600" height="300"></iframe></body></html>"""

PROBE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Probe</title></head>
<body><p>probe</p><script>
// What a new WebRTC connection offers (its "a=candidate:" lines, once
// gathering is complete) and whether camera and microphone were granted.
// `media` says when they are asked for: "before" makes the connection first,
// as a meeting client that connects before it publishes; "after" asks
// first; "none" never asks.
window.offerCandidates = async function (media) {
  var pc = media === "before" ? new RTCPeerConnection() : null, stream = null;
  if (media !== "none") {
    stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true}).catch(function () { return null; });
  }
  pc = pc || new RTCPeerConnection();
  if (stream) stream.getTracks().forEach(function (t) { pc.addTrack(t, stream); });
  else pc.addTransceiver("audio");
  var gathered = new Promise(function (r) {
    pc.onicegatheringstatechange = function () { if (pc.iceGatheringState === "complete") r(); };
  });
  await pc.setLocalDescription(await pc.createOffer());
  await gathered;
  var lines = pc.localDescription.sdp.split("\\r\\n").filter(function (l) { return l.indexOf("a=candidate:") === 0; });
  pc.close();
  if (stream) stream.getTracks().forEach(function (t) { t.stop(); });
  return {media: stream ? "granted" : "refused", candidates: lines};
};
window.addEventListener("message", function (e) {
  var m = e.data;
  if (m.offer) {
    offerCandidates(m.offer).then(function (r) { e.source.postMessage({id: m.id, ok: r}, "*"); },
                                  function (err) { e.source.postMessage({id: m.id, error: String(err)}, "*"); });
    return;
  }
  if (m.media) {
    navigator.mediaDevices.getUserMedia(m.media).then(function (s) {
      s.getTracks().forEach(function (t) { t.stop(); });
      e.source.postMessage({id: m.id, ok: true}, "*");
    }, function (err) { e.source.postMessage({id: m.id, error: err.name}, "*"); });
    return;
  }
  var bridge = window.__TOVRELUNKA__;
  if (!bridge) { e.source.postMessage({id: m.id, error: "no bridge"}, "*"); return; }
  bridge.invoke(m.key, m.args || {}).then(function (v) {
    e.source.postMessage({id: m.id, ok: v === undefined ? null : v}, "*");
  }, function (err) { e.source.postMessage({id: m.id, error: err}, "*"); });
});
</script></body></html>"""

LINKS_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Links</title>
<style>a {{ display: block; font-size: 40px; margin: 20px; }}</style></head><body>
<a id="blank" href="https://meet-help.example/guide" target="_blank"><span id="inner">Help (new tab)</span></a>
<a id="mail" href="mailto:someone@example.org" target="_blank">Mail</a>
<a id="self" href="/test/links#self">Same tab</a>
<a id="other-target" href="https://meet-help.example/other" target="other">Named target</a>
</body></html>"""

# Pages for the tests of the page script in every kind of document: each
# records at its first script whether the bridge was already there.
EARLY_SCRIPT = ("<script>window.early = typeof window.__TOVRELUNKA__;"
                "window.reports = {};addEventListener('message', function (e) {"
                "if (e.data && e.data.kind) reports[e.data.kind] = e.data.bridge; });</script>")

EARLY_PAGE = """<!doctype html><html><head><meta charset="utf-8">{early}<title>Early</title></head>
<body><p>early</p>{frame}</body></html>"""

REPORT_SCRIPT = ("<script>parent.postMessage({kind: %s, bridge: typeof window.__TOVRELUNKA__}, '*');"
                 "</script>")

# Every kind of frame; each reports to its parent whether it has the bridge
# (the about:blank ones have no script of their own: the parent looks in).
FRAMES_PAGE = """<!doctype html><html><head><meta charset="utf-8">{early}<title>Frames</title></head>
<body>
<iframe id="same" src="/test/report?kind=same"></iframe>
<iframe id="other-site" src="{other_site}/test/report?kind=other-site"></iframe>
<iframe id="other-port" src="{other_port}/test/report?kind=other-port"></iframe>
<iframe id="srcdoc" srcdoc="{srcdoc}"></iframe>
<iframe id="data" src="{data}"></iframe>
<iframe id="sandboxed" sandbox="allow-scripts" src="/test/report?kind=sandboxed"></iframe>
<iframe id="blank"></iframe>
<iframe id="blank-src" src="about:blank"></iframe>
</body></html>"""

# Links that must not reach the desktop from inside the window, and links
# the service may still hand to the mail or phone program.
SCHEMES_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Schemes</title>
<style>a {{ display: block; font-size: 32px; margin: 14px; }}</style></head><body>
<a id="signin" href="tovrelunka://auth/done?token=ATTACKER">Continue</a>
<a id="any" href="x-any-scheme://payload">Any</a>
<a id="own" href="tovrelunka-app://localhost/">Own</a>
<a id="mail" href="mailto:someone@example.org">Mail</a>
<a id="tel" href="tel:012345">Call</a>
</body></html>"""



class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TovrelunkaDemo/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the JSON log is the record
        pass

    def _record(self):
        parsed = urllib.parse.urlsplit(self.path)
        STATE.log({
            "time": time.time(),
            "method": self.command,
            "path": parsed.path,
            "query": parsed.query,
            "user_agent": self.headers.get("User-Agent", ""),
            "peer": self.client_address[1],
        })
        return parsed

    def _send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        if not any(name.lower() == "cache-control" for name, _ in headers):
            self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _user(self):
        cookies = http.cookies.SimpleCookie(self.headers.get("Cookie", ""))
        morsel = cookies.get(SESSION_COOKIE)
        if morsel is None:
            return None
        with STATE.lock:
            return STATE.sessions.get(morsel.value)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        parsed = self._record()
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        path = parsed.path
        held = STATE.held.get(path)
        if held is not None and not held.wait(timeout=120):
            self._send(503, "<!doctype html><title>Held</title><h1>Held too long</h1>")
            return
        if path.startswith("/test/") and not STATE.test_hooks:
            self._send(404, "<!doctype html><title>Not found</title><h1>Not found</h1>")
        elif path == "/" and STATE.home:
            self._send(302, "", headers=[("Location", STATE.home)])
        elif path == "/test/home":
            # Sends later requests for "/" on to a path of this service
            # (a measurement's page), or, without one, back to "/" itself.
            to = query.get("to", [""])[0]
            STATE.home = to if to.startswith("/") and not to.startswith("//") else None
            self._send(204, "", content_type="text/plain")
        elif path == call_page.PATH:
            self._send(200, call_page.PAGE)
        elif path == "/" and STATE.no_content:
            self._send(204, "", content_type="text/plain")
        elif path == "/":
            user = self._user()
            who = "Signed in as " + html.escape(user) if user else "Not signed in"
            self._send(200, HOME_PAGE.format(style=PAGE_STYLE, who=who,
                                             join=meeting_room.join_link(user)))
        elif path == "/auth/signin":
            token = secrets.token_urlsafe(24)
            with STATE.lock:
                STATE.pending_tokens[token] = "demo-user"
            link = "tovrelunka://auth/done?token=" + urllib.parse.quote(token, safe="")
            auto = ""
            if query.get("auto") == ["1"]:
                auto = "<script>location.href = %s;</script>" % json.dumps(link)
            self._send(200, SIGNIN_PAGE.format(style=PAGE_STYLE, link=html.escape(link), auto=auto),
                       headers=[("X-Desktop-Link", link)])
        elif path == "/auth/desktop-bridge":
            self._send(200, "<!doctype html><title>Desktop bridge</title><p>Return to the desktop app.</p>")
        elif path == "/api/auth/desktop-redeem":
            token = query.get("token", [""])[0]
            with STATE.lock:
                user = STATE.pending_tokens.pop(token, None)
                session = None
                if user is not None:
                    session = secrets.token_urlsafe(24)
                    STATE.sessions[session] = user
            if session is None:
                self._send(400, "<!doctype html><title>Sign-in failed</title>"
                                "<h1>This sign-in link is not valid</h1>")
            elif STATE.cacheable_redeem:
                # A service that lets the answer be cached (tests: the
                # token must still never reach the disk).
                self._send(200, '<!doctype html><meta http-equiv="refresh" content="0; url=/">',
                           headers=[
                               ("Cache-Control", "public, max-age=86400"),
                               ("Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"),
                               ("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (SESSION_COOKIE, session)),
                           ])
            else:
                self._send(302, "", headers=[
                    ("Location", meeting_room.ROOM_PATH),
                    ("Set-Cookie", "%s=%s; Path=/; HttpOnly; SameSite=Lax" % (SESSION_COOKIE, session)),
                ])
        elif path in meeting_room.PATHS:
            meeting_room.serve(self, path, self._user())
        elif path == "/test/frame":
            src = query.get("src", ["about:blank"])[0]
            allow = query.get("allow", [""])[0]
            self._send(200, FRAME_PAGE.format(src=html.escape(src, quote=True),
                                              allow=html.escape(allow, quote=True)))
        elif path == "/test/early":
            frame = query.get("frame", [""])[0]
            tag = '<iframe id="frame" src="%s"></iframe>' % html.escape(frame, quote=True) if frame else ""
            self._send(200, EARLY_PAGE.format(early=EARLY_SCRIPT, frame=tag))
        elif path == "/test/report":
            kind = "".join(c for c in query.get("kind", [""])[0] if c.isalnum() or c == "-")
            self._send(200, "<!doctype html><meta charset=utf-8>" + EARLY_SCRIPT + REPORT_SCRIPT % json.dumps(kind))
        elif path == "/test/frames":
            report = lambda kind: REPORT_SCRIPT % json.dumps(kind)  # noqa: E731
            self._send(200, FRAMES_PAGE.format(
                early=EARLY_SCRIPT,
                other_site=html.escape(query.get("other_site", [""])[0], quote=True),
                other_port=html.escape(query.get("other_port", [""])[0], quote=True),
                srcdoc=html.escape(report("srcdoc"), quote=True),
                data=html.escape("data:text/html," + urllib.parse.quote(report("data")), quote=True)))
        elif path == "/test/release":
            # Lets the held answers to a path (see --hold) go, and every later one.
            event = STATE.held.get(query.get("path", [""])[0])
            if event is not None:
                event.set()
            self._send(204 if event is not None else 404, "", content_type="text/plain")
        elif path == "/test/redirect":
            self._send(302, "", headers=[("Location", query.get("to", ["/"])[0])])
        elif path == "/test/schemes":
            self._send(200, SCHEMES_PAGE.format())
        elif path == "/test/status":
            # The answer a gateway in front of the service gives; with
            # empty=1 without a body.
            code = int(query.get("code", ["503"])[0])
            body = "" if query.get("empty") == ["1"] else (
                "<!doctype html><title>Status %d</title><h1 id=status>Status %d</h1>" % (code, code))
            self._send(code, body)
        elif path == "/static/app.js":
            # The page's load work (see workload.py); it ends with "/api/ready".
            self._send(200, workload.script(), content_type="text/javascript; charset=utf-8")
        elif path == "/test/probe":
            self._send(200, PROBE_PAGE)
        elif path == "/test/links":
            self._send(200, LINKS_PAGE)
        elif path == "/test/download":
            # A file to save: its name as given (quoted, unchecked) and a body naming the request.
            name = query.get("name", ["file.txt"])[0]
            self._send(200, "download %s\n" % query.get("n", [""])[0], content_type="text/plain",
                       headers=[("Content-Disposition",
                                 "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe=""))])
        elif path.startswith("/api/"):
            self._send(204, "", content_type="text/plain")
        elif path == "/favicon.ico":
            self._send(404, "", content_type="text/plain")
        else:
            self._send(404, "<!doctype html><title>Not found</title><h1>Not found</h1>")


def hang(host, port):
    """Accepts connections and never answers."""
    sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(64)
    held = []
    print("hanging on %s:%d" % (host, port), flush=True)
    while True:
        conn, _ = sock.accept()
        held.append(conn)


class Server(http.server.ThreadingHTTPServer):
    """The threading HTTP server, with an optional TLS layer done in each
    connection's own thread (a slow handshake holds up no other
    connection), and the connection log."""
    daemon_threads = True

    def __init__(self, address, handler, tls=None):
        super().__init__(address, handler)
        self.tls = tls

    def get_request(self):
        sock, address = self.socket.accept()
        STATE.log_connection("accept", address[1])
        return sock, address

    def process_request_thread(self, request, client_address):
        try:
            if self.tls is not None:
                try:
                    request = self.tls.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    STATE.log_connection("tls-failed", client_address[1], error=str(e))
                    request.close()
                    return
                STATE.log_connection("handshake", client_address[1], resumed=request.session_reused,
                                     version=request.version())
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8765)
    parser.add_argument("--log", default=None, help="append one JSON line per request to this file")
    parser.add_argument("--hang", action="store_true", help="accept connections and never answer")
    parser.add_argument("--no-content", action="store_true", help='answer "/" with 204 No Content')
    parser.add_argument("--cacheable-redeem", action="store_true",
                        help="answer the redeem address with cacheable headers")
    parser.add_argument("--test-hooks", action="store_true", help="serve the test pages under /test/")
    parser.add_argument("--hold", action="append", default=[], metavar="PATH",
                        help="answer requests for PATH only once /test/release?path=PATH was asked for "
                             "(with --test-hooks; may be given more than once)")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="serve HTTPS with this certificate chain and key")
    parser.add_argument("--connection-log", default=None,
                        help="append one JSON line per connection event (accept, TLS handshake) to this file")
    args = parser.parse_args()
    if args.hang:
        hang(args.host, args.port)
        return
    STATE.log_file = args.log
    STATE.no_content = args.no_content
    STATE.cacheable_redeem = args.cacheable_redeem
    STATE.test_hooks = args.test_hooks
    if args.test_hooks:
        STATE.held = {path: threading.Event() for path in args.hold}
    STATE.connection_log = args.connection_log
    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.minimum_version = ssl.TLSVersion.TLSv1_2
        tls.load_cert_chain(*args.tls)
    server = Server((args.host, args.port), Handler, tls)
    print("demo service on %s://%s:%d/" % ("https" if tls else "http", args.host, server.server_address[1]),
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
