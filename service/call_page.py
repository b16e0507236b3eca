"""A loopback video call for measurements (Python standard library only).

The page takes the camera (640x480) and the microphone, sends both through
one WebRTC connection to a second one in the same page, and shows the local
preview and the received picture side by side, as a call with one other
person would. Once the received picture plays it asks for
"/api/call-ready"; every ten seconds it asks for "/api/call-stats" with the
frames received and decoded so far and the size of the last one, so a
measurement can tell that the call ran the whole time, and at which size
(WebRTC lowers the size it sends when the machine cannot keep up). A failure is reported as "/api/call-error?text=...".
"""

PATH = "/test/call"

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Demo meeting service</title>
<style>
body { margin: 0; background: #0b0d1a; color: #e8ecff; font-family: system-ui, sans-serif;
       display: flex; gap: 16px; padding: 16px; }
video { width: 560px; height: 420px; background: #000; border-radius: 10px; object-fit: cover; }
</style></head>
<body><video id="local" autoplay muted playsinline></video><video id="remote" autoplay playsinline></video>
<script>
(async function () {
  function report(path) { fetch(path).catch(function () {}); }
  try {
    var stream = await navigator.mediaDevices.getUserMedia(
        {audio: true, video: {width: {exact: 640}, height: {exact: 480}}});
    document.getElementById("local").srcObject = stream;
    var sender = new RTCPeerConnection(), receiver = new RTCPeerConnection();
    sender.onicecandidate = function (e) { if (e.candidate) receiver.addIceCandidate(e.candidate); };
    receiver.onicecandidate = function (e) { if (e.candidate) sender.addIceCandidate(e.candidate); };
    var remote = document.getElementById("remote");
    receiver.ontrack = function (e) { remote.srcObject = e.streams[0]; };
    stream.getTracks().forEach(function (track) { sender.addTrack(track, stream); });
    await sender.setLocalDescription(await sender.createOffer());
    await receiver.setRemoteDescription(sender.localDescription);
    await receiver.setLocalDescription(await receiver.createAnswer());
    await sender.setRemoteDescription(receiver.localDescription);
    remote.addEventListener("playing", function () {
      report("/api/call-ready?width=" + remote.videoWidth + "&height=" + remote.videoHeight);
    }, {once: true});
    setInterval(async function () {
      var frames = 0, width = 0, height = 0;
      (await receiver.getStats()).forEach(function (s) {
        if (s.type === "inbound-rtp" && s.kind === "video") {
          frames = s.framesDecoded || 0;
          width = s.frameWidth || 0;
          height = s.frameHeight || 0;
        }
      });
      report("/api/call-stats?frames=" + frames + "&width=" + width + "&height=" + height);
    }, 10000);
  } catch (e) {
    report("/api/call-error?text=" + encodeURIComponent(String(e)));
  }
})();
</script></body></html>
"""
