"""The demo service's meeting room (Python standard library only).

After sign-in the service shows a room at /room: the local camera preview, a
microphone level meter, "share screen", "notify me" (a desktop
notification), a chat box and "leave". Everything runs in the page with the
camera and microphone the machine has; nobody else is in the room, so the
chat shows what the user wrote. Without a session /room goes back to "/".
"""
import html
import struct
import zlib

ROOM_PATH = "/room"
AVATAR_PATH = "/room/avatar.png"
PATHS = (ROOM_PATH, AVATAR_PATH)

ROOM_STYLE = """
* { box-sizing: border-box; }
body { font-family: system-ui, sans-serif; background: #0b0d1a; color: #e8ecff; margin: 0;
       height: 100vh; display: grid; grid-template-rows: auto 1fr auto; }
header { display: flex; align-items: center; gap: 14px; padding: 12px 20px; background: #12152a; }
header h1 { font-size: 20px; font-weight: 600; margin: 0; flex: 1; }
header img { width: 36px; height: 36px; border-radius: 50%; }
main { display: grid; grid-template-columns: 1fr 320px; gap: 16px; padding: 16px 20px; min-height: 0; }
.tiles { display: grid; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); gap: 16px;
         align-content: start; }
figure { margin: 0; background: #000; border-radius: 10px; overflow: hidden; position: relative;
         aspect-ratio: 4 / 3; max-height: calc(100vh - 190px); }
[hidden] { display: none !important; }
figure video { width: 100%; height: 100%; object-fit: cover; display: block; }
figure video#preview { transform: scaleX(-1); }
figcaption { position: absolute; left: 10px; bottom: 8px; background: rgba(0,0,0,.55);
             padding: 3px 8px; border-radius: 6px; font-size: 14px; }
.off { position: absolute; inset: 0; display: grid; place-items: center; color: #9aa3c7; }
aside { display: flex; flex-direction: column; background: #12152a; border-radius: 10px; padding: 12px;
        min-height: 0; }
aside h2 { font-size: 16px; margin: 0 0 8px; }
#messages { flex: 1; overflow-y: auto; list-style: none; margin: 0; padding: 0; font-size: 15px; }
#messages li { padding: 6px 0; border-bottom: 1px solid #1f2444; overflow-wrap: anywhere; }
#messages a { color: #8fb2ff; }
#chat { display: flex; gap: 8px; margin-top: 8px; }
#chat-input { flex: 1; font-size: 16px; padding: 8px; border-radius: 6px; border: 1px solid #2c335c;
              background: #0b0d1a; color: #e8ecff; }
footer { display: flex; align-items: center; justify-content: center; gap: 14px; padding: 12px;
         background: #12152a; }
button, input { font-family: inherit; }
button { font-size: 16px; padding: 10px 20px; border-radius: 8px; border: 0; background: #5b8def;
         color: white; cursor: pointer; }
button#leave { background: #d9534f; }
button[aria-pressed="true"] { background: #2f9e62; }
.meter { display: flex; align-items: center; gap: 8px; }
.meter span { display: inline-block; width: 140px; height: 12px; background: #1f2444; border-radius: 6px;
              overflow: hidden; }
.meter span i { display: block; height: 100%; width: 0; background: #3ccf7a; }
#room-status { min-width: 180px; opacity: .8; font-size: 14px; }
"""

ROOM_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Demo meeting room</title>
<style>{style}</style></head>
<body>
<header><img id="avatar" src="{avatar}" alt="Your picture"><h1>Demo meeting room</h1>
<span id="who">Signed in as {user}</span></header>
<main>
  <section class="tiles">
    <figure><video id="preview" autoplay muted playsinline></video>
      <div class="off" id="camera-off" hidden>Camera off</div><figcaption>You</figcaption></figure>
    <figure id="screen-tile" hidden><video id="screen" autoplay muted playsinline></video>
      <figcaption>Your screen</figcaption></figure>
  </section>
  <aside><h2>Chat</h2><ol id="messages"></ol>
    <form id="chat"><input id="chat-input" type="text" autocomplete="off" spellcheck="true"
      placeholder="Write a message" aria-label="Chat message"><button type="submit">send</button></form>
  </aside>
</main>
<footer>
  <label class="meter" for="level">Microphone
    <meter id="level" min="0" max="1" value="0" hidden></meter><span><i id="level-bar"></i></span></label>
  <button id="share" type="button" aria-pressed="false">share screen</button>
  <button id="notify" type="button">notify me</button>
  <button id="leave" type="button">leave</button>
  <span id="room-status" role="status"></span>
</footer>
<script>{script}</script>
</body></html>
"""

# The room's behaviour. The camera and microphone start with the page; the
# level meter reads the microphone through an analyser. An audio context
# that the engine holds until the user acts starts with the first click or
# key press.
ROOM_SCRIPT = r"""
"use strict";
const $ = (id) => document.getElementById(id);
const status = (text) => { $("room-status").textContent = text; };
let local = null, screen = null, audio = null;

function startLevel(stream) {
  if (!stream.getAudioTracks().length) return;
  audio = new AudioContext();
  const analyser = audio.createAnalyser();
  analyser.fftSize = 512;
  audio.createMediaStreamSource(stream).connect(analyser);
  const samples = new Float32Array(analyser.fftSize);
  const draw = () => {
    analyser.getFloatTimeDomainData(samples);
    let sum = 0;
    for (const s of samples) sum += s * s;
    // Root mean square, shown on a scale where normal speech nears the top;
    // the bar falls back slowly, as level meters do.
    const level = Math.max(Math.min(1, Math.sqrt(sum / samples.length) * 4), $("level").value * 0.94);
    $("level").value = level;
    $("level-bar").style.width = Math.round(level * 100) + "%";
    if (local) requestAnimationFrame(draw);
  };
  requestAnimationFrame(draw);
}
const resumeAudio = () => { if (audio && audio.state === "suspended") audio.resume(); };
addEventListener("pointerdown", resumeAudio, true);
addEventListener("keydown", resumeAudio, true);

async function join() {
  try {
    local = await navigator.mediaDevices.getUserMedia({video: true, audio: true});
  } catch (e) {
    // No camera, or it was refused: the microphone alone, or nothing.
    try { local = await navigator.mediaDevices.getUserMedia({audio: true}); } catch (e2) { local = null; }
    status(local ? "No camera (" + e.name + ")" : "No camera or microphone (" + e.name + ")");
  }
  if (!local) { $("camera-off").hidden = false; return; }
  if (!local.getVideoTracks().length) $("camera-off").hidden = false;
  $("preview").srcObject = local;
  startLevel(local);
  document.body.dataset.joined = "true";
}

function stopSharing() {
  if (screen) screen.getTracks().forEach((t) => t.stop());
  screen = null;
  $("screen").srcObject = null;
  $("screen-tile").hidden = true;
  $("share").setAttribute("aria-pressed", "false");
}
$("share").addEventListener("click", async () => {
  if (screen) { stopSharing(); return; }
  try {
    screen = await navigator.mediaDevices.getDisplayMedia({video: true});
  } catch (e) { status("Screen not shared (" + e.name + ")"); return; }
  screen.getVideoTracks()[0].addEventListener("ended", stopSharing);
  $("screen").srcObject = screen;
  $("screen-tile").hidden = false;
  $("share").setAttribute("aria-pressed", "true");
  status("Sharing your screen");
});

$("notify").addEventListener("click", async () => {
  const permission = await Notification.requestPermission();
  if (permission !== "granted") { status("Notifications are off"); return; }
  const note = new Notification("Demo meeting room", {body: "You asked to be notified.", tag: "notify-me"});
  note.onshow = () => status("Notification sent");
  note.onclick = () => { focus(); status("You came back from the notification"); };
});

// Chat: what the user writes, with web addresses as links.
function addMessage(text) {
  const item = document.createElement("li");
  const parts = text.split(/(https?:\/\/[^\s<>"]+)/);
  parts.forEach((part, i) => {
    if (i % 2) {
      const a = document.createElement("a");
      a.href = part; a.textContent = part; a.target = "_blank"; a.rel = "noopener";
      item.append(a);
    } else if (part) item.append(part);
  });
  $("messages").append(item);
  item.scrollIntoView({block: "end"});
}
$("chat").addEventListener("submit", (e) => {
  e.preventDefault();
  const text = $("chat-input").value.trim();
  if (text) addMessage(text);
  $("chat-input").value = "";
});

$("leave").addEventListener("click", () => {
  stopSharing();
  if (local) local.getTracks().forEach((t) => t.stop());
  local = null;
  if (audio) audio.close();
  location.href = "/";
});

addMessage("Welcome to the demo meeting room. Help: https://meet-help.example/guide");
join();
"""


def _png(width, height, pixel):
    """A PNG image of `width` x `height` whose colour at (x, y) is pixel(x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def _avatar_pixel(x, y):
    # A round face on a blue disc.
    dx, dy = x - 31.5, y - 31.5
    if dx * dx + dy * dy > 32 * 32:
        return (0, 0, 0, 0)
    head = dx * dx + (y - 24) ** 2 < 12 * 12
    body = (y > 40) and dx * dx + (y - 60) ** 2 < 22 * 22
    return (240, 236, 255, 255) if head or body else (91, 141, 239, 255)


AVATAR_PNG = _png(64, 64, _avatar_pixel)


def serve(handler, path, user):
    """Answers `path` (one of PATHS) for the signed-in `user` (None when signed out)."""
    if user is None:
        handler._send(302, "", headers=[("Location", "/")])
    elif path == AVATAR_PATH:
        handler.send_response(200)
        handler.send_header("Content-Type", "image/png")
        handler.send_header("Content-Length", str(len(AVATAR_PNG)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(AVATAR_PNG)
    else:
        handler._send(200, ROOM_PAGE.format(style=ROOM_STYLE, script=ROOM_SCRIPT, avatar=AVATAR_PATH,
                                            user=html.escape(user)))


def join_link(user):
    """What the home page adds for a signed-in user: the way into the room."""
    if user is None:
        return ""
    return '<p><a id="join" href="%s" style="color: #8fb2ff; font-size: 18px">Join the meeting room</a></p>' % ROOM_PATH
