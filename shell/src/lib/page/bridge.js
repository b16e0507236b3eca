// Injected into every document of the program's windows before the page's
// own scripts. Defines the global bridge object and hands new-tab links to
// the user's browser. Calls travel as requests to the bridge scheme; the
// native side judges each on the origin of the document that made it.
(function () {
  "use strict";
  if (window.__TOVRELUNKA__) return;
  // The engine runs no script in a frame's first, empty document; so that
  // a frame at about:blank never has the bridge, however it got there,
  // none is made in one that was loaded later either.
  if (window !== window.top && location.protocol === "about:" && location.pathname === "blank") return;
  var ENDPOINT = "tovrelunka-ipc://localhost/";
  var nextId = 1;
  // A name for this document that other documents cannot guess; the native
  // side files this document's event listeners under it.
  var documentId = (function () {
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) {
      return (b + 256).toString(16).slice(1);
    }).join("");
  })();

  function send(key, args) {
    return new Promise(function (resolve, reject) {
      var request = JSON.stringify({ key: key, args: args || {}, id: nextId++ });
      var xhr = new XMLHttpRequest();
      xhr.open("GET", ENDPOINT + "call?d=" + documentId + "&r=" + encodeURIComponent(request));
      xhr.onload = function () {
        var answer;
        try {
          answer = JSON.parse(xhr.responseText);
        } catch (e) {
          reject("invalid answer from the native side");
          return;
        }
        if (Object.prototype.hasOwnProperty.call(answer, "error")) reject(answer.error);
        else resolve(answer.ok);
      };
      xhr.onerror = function () { reject("the native side did not answer"); };
      // A call cut off by the document going away (or stopped) still settles.
      xhr.onabort = function () { reject("the call was cancelled"); };
      xhr.send();
    });
  }

  function invoke(key, args) {
    if (typeof key !== "string") return Promise.reject("the command name must be a string");
    if (args !== undefined && (args === null || typeof args !== "object" || Array.isArray(args))) {
      return Promise.reject("the arguments must be an object");
    }
    return send(key, args);
  }

  // Events: listeners registered natively, deliveries picked up by polling
  // while this document has a listener.
  var handlers = {};
  var nextHandler = 1;
  var polling = false;
  function poll() {
    if (polling || Object.keys(handlers).length === 0) return;
    polling = true;
    send("plugin:event|poll", {}).then(function (deliveries) {
      polling = false;
      (deliveries || []).forEach(function (d) {
        var h = handlers[d.handler];
        if (h) {
          try { h({ event: d.event, id: d.id, payload: d.payload }); } catch (e) { console.error(e); }
        }
      });
      poll();
    }, function () {
      polling = false;
      setTimeout(poll, 1000);
    });
  }
  function listen(event, handler) {
    var number = nextHandler++;
    handlers[number] = handler;
    return invoke("plugin:event|listen", { event: event, handler: number }).then(function (id) {
      poll();
      return function unlisten() {
        delete handlers[number];
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    }, function (err) {
      delete handlers[number];
      throw err;
    });
  }

  var bridge = Object.freeze({
    invoke: invoke,
    event: Object.freeze({
      listen: listen,
      emit: function (event, payload) { return invoke("plugin:event|emit", { event: event, payload: payload }); },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
      }
    }),
    deepLink: Object.freeze({
      getCurrent: function () { return invoke("plugin:deep-link|get_current", {}); },
      onOpenUrl: function (handler) {
        return listen("deep-link://new-url", function (e) { handler(e.payload); });
      }
    }),
    shell: Object.freeze({
      open: function (path) { return invoke("plugin:shell|open", { path: path }); }
    })
  });
  Object.defineProperty(window, "__TOVRELUNKA__", { value: bridge, enumerable: false });

  // The window never gets a second web view: a request for a new window is
  // handed to the user's default handler or dropped. window.open answers
  // null for it, as pages expect of a window that did not open; a named
  // target that is a frame of this page still answers that frame.
  var nativeOpen = window.open;
  function inThisPage(w) {
    if (!w) return false;
    var todo = [window.top];
    while (todo.length) {
      var f = todo.pop();
      if (f === w) return true;
      for (var i = 0; i < f.length; i++) todo.push(f[i]);
    }
    return false;
  }
  window.open = function open() {
    var w = nativeOpen.apply(window, arguments);
    return inThisPage(w) ? w : null;
  };

  // What this document captures (camera, microphone, screen), told to the
  // native side whenever it changes, so the tray can show it; a new
  // top-level document says so at once (the documents before it are gone).
  // The engine itself reports nothing of the kind.
  // One report at a time, so that they arrive in order; the next one says
  // what holds when it is sent.
  var captured = [];  // [track, kind]
  var reported = "";
  var sending = false;
  var forced = false;
  function reportCapture(force) {
    forced = forced || force;
    if (sending) return;
    captured = captured.filter(function (c) { return c[0].readyState === "live"; });
    var kinds = [];
    captured.forEach(function (c) { if (kinds.indexOf(c[1]) < 0) kinds.push(c[1]); });
    var text = kinds.sort().join(",");
    if (text === reported && !forced) return;
    reported = text;
    sending = true;
    var xhr = new XMLHttpRequest();
    xhr.open("GET", ENDPOINT + "capture?d=" + documentId + "&k=" + encodeURIComponent(text) +
             "&top=" + (forced && window === window.top ? "1" : "0"));
    forced = false;
    xhr.onloadend = function () {
      sending = false;
      reportCapture(false);
    };
    xhr.send();
  }
  function addTrack(track, kind) {
    captured.push([track, kind]);
    track.addEventListener("ended", function () { reportCapture(false); });
    reportCapture(false);
  }
  function watchTrack(track, screen) {
    addTrack(track, track.kind === "video" ? (screen ? "screen" : "camera")
                                           : (screen ? "screen-audio" : "microphone"));
  }
  function watchCalls(proto, name, screen) {
    var original = proto && proto[name];
    if (typeof original !== "function") return;
    proto[name] = function () {
      return original.apply(this, arguments).then(function (stream) {
        stream.getTracks().forEach(function (t) { watchTrack(t, screen); });
        return stream;
      });
    };
  }
  if (window.MediaDevices && window.MediaStreamTrack) {
    watchCalls(MediaDevices.prototype, "getUserMedia", false);
    watchCalls(MediaDevices.prototype, "getDisplayMedia", true);
    var trackProto = MediaStreamTrack.prototype;
    var nativeStop = trackProto.stop, nativeClone = trackProto.clone;
    trackProto.stop = function stop() {
      nativeStop.apply(this, arguments);
      reportCapture(false);
    };
    trackProto.clone = function clone() {
      var copy = nativeClone.apply(this, arguments);
      for (var i = 0; i < captured.length; i++) {
        if (captured[i][0] === this) { addTrack(copy, captured[i][1]); break; }
      }
      return copy;
    };
  }
  if (window === window.top) reportCapture(true);

  // New-tab links go to the user's default handler instead, and so do
  // plain mail and telephone links: the engine hands no address to the
  // desktop itself, so these go through the open operation, which only the
  // service's pages may use.
  function installLinkHandler() {
    if (!document.body) return;
    document.body.addEventListener("click", function (e) {
      var el = e.target;
      while (el && el !== document && !(el.tagName && el.tagName.toLowerCase() === "a")) el = el.parentNode;
      if (!el || el === document) return;
      var href = el.href;
      if (!href) return;
      var newTab = /^(https?:\/\/|mailto:|tel:)/.test(href) && el.target === "_blank";
      var mailOrPhone = /^(mailto:|tel:)/.test(href);
      if (newTab || mailOrPhone) {
        bridge.shell.open(href).catch(function () {});
        e.preventDefault();
      }
    });
  }
  if (document.readyState === "interactive" || document.readyState === "complete") installLinkHandler();
  else document.addEventListener("DOMContentLoaded", installLinkHandler);
})();
