// Injected into every document of the program's windows before the page's
// own scripts. Defines the global bridge object and hands new-tab links to
// the user's browser. Calls travel as requests to the bridge scheme; the
// native side judges each on the origin of the document that made it.
(function () {
  "use strict";
  if (window.__TOVRELUNKA__) return;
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

  // New-tab links go to the user's default handler instead.
  function installLinkHandler() {
    if (!document.body) return;
    document.body.addEventListener("click", function (e) {
      var el = e.target;
      while (el && el !== document && !(el.tagName && el.tagName.toLowerCase() === "a")) el = el.parentNode;
      if (!el || el === document) return;
      var href = el.href;
      if (href && /^(https?:\/\/|mailto:|tel:)/.test(href) && el.target === "_blank") {
        bridge.shell.open(href).catch(function () {});
        e.preventDefault();
      }
    });
  }
  if (document.readyState === "interactive" || document.readyState === "complete") installLinkHandler();
  else document.addEventListener("DOMContentLoaded", installLinkHandler);
})();
