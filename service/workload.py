"""The demo service page's load work: a script of the size and shape of a
single-page meeting app's bundle.

`script()` answers about 300 KB of JavaScript, the same bytes every time: a
few hundred small view modules, a table of interface texts, and a start-up
step that builds a few thousand nodes (a room list, a participant grid, a
chat history) into the page, lays them out, and then reports the moment to
the service with a request for "/api/ready" (the page's "ready" beacon;
benchmarks time the program by it).
"""
import functools
import random

MODULES = 190  # view modules in the bundle
ROOMS = 60  # rows of the room list
PEOPLE = 48  # participant tiles
MESSAGES = 500  # chat history entries

WORDS = ("meeting room camera microphone screen share layout speaker grid chat "
         "message reaction participant host invite schedule calendar recording "
         "caption network quality bandwidth settings device audio video mute "
         "unmute hand raise breakout lobby waiting admit remove rename pin").split()


def _module(rng, i):
    """One view module: a render function, a few helpers, some constants."""
    words = [rng.choice(WORDS) for _ in range(12)]
    props = ", ".join('"%s%d": %d' % (w, j, rng.randrange(1000)) for j, w in enumerate(words[:6]))
    classes = " ".join("v%d-%s" % (i, w) for w in words[6:9])
    return """
  modules[%(i)d] = (function () {
    var defaults = { %(props)s };
    var label = %(label)r;
    function cls(state) {
      return "%(classes)s" + (state && state.active ? " is-active" : "") + (state && state.muted ? " is-muted" : "");
    }
    function measure(items) {
      var total = 0;
      for (var k = 0; k < items.length; k++) total += (items[k].length || 0) * %(mul)d %% 97;
      return total;
    }
    function render(parent, state) {
      var el = document.createElement("div");
      el.className = cls(state);
      el.setAttribute("data-view", "%(name)s");
      var title = document.createElement("span");
      title.textContent = state && state.title ? state.title : label;
      el.appendChild(title);
      if (state && state.detail) {
        var detail = document.createElement("small");
        detail.textContent = state.detail + " " + measure([label, state.title || ""]);
        el.appendChild(detail);
      }
      parent.appendChild(el);
      return el;
    }
    return { name: "%(name)s", defaults: defaults, render: render, measure: measure };
  })();
""" % {"i": i, "props": props, "label": " ".join(words[:4]), "classes": classes,
       "mul": rng.randrange(3, 50), "name": "%s-%s-%d" % (words[0], words[1], i)}


@functools.lru_cache(maxsize=1)
def script():
    rng = random.Random(16)
    texts = ",\n".join('    "t%d": %r' % (j, " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 12))))
                       for j in range(1500))
    parts = ["(function () {\n  \"use strict\";\n  var modules = [];\n",
             "  var texts = {\n%s\n  };\n" % texts]
    parts += [_module(rng, i) for i in range(MODULES)]
    parts.append("""
  function text(j) { return texts["t" + (j %% 1500)]; }
  var app = document.createElement("section");
  app.id = "app";
  app.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px;overflow:hidden";
  var rooms = document.createElement("ul");
  for (var r = 0; r < %(rooms)d; r++) {
    var li = document.createElement("li");
    modules[r %% modules.length].render(li, { title: text(r), detail: text(r + 7), active: r === 0 });
    rooms.appendChild(li);
  }
  var grid = document.createElement("div");
  for (var p = 0; p < %(people)d; p++) {
    var tile = modules[(p * 7) %% modules.length].render(grid, { title: text(p + 100), muted: p %% 3 === 0 });
    for (var b = 0; b < 4; b++) {
      var button = document.createElement("button");
      button.type = "button";
      button.textContent = text(p * 4 + b);
      tile.appendChild(button);
    }
  }
  var chat = document.createElement("ol");
  for (var m = 0; m < %(messages)d; m++) {
    var entry = document.createElement("li");
    modules[(m * 13) %% modules.length].render(entry, { title: text(m + 300), detail: text(m + 900) });
    var time = document.createElement("time");
    time.textContent = String(m);
    entry.appendChild(time);
    chat.appendChild(entry);
  }
  for (var v = 0; v < modules.length; v++) modules[v].render(app, { title: modules[v].name });
  app.appendChild(rooms);
  app.appendChild(grid);
  app.appendChild(chat);
  document.body.appendChild(app);
  // Layout once, as a page that shows its views does, then report.
  window.__demoNodes = app.getElementsByTagName("*").length + app.offsetHeight * 0;
  fetch("/api/ready?nodes=" + window.__demoNodes, { cache: "no-store" }).catch(function () {});
})();
""" % {"rooms": ROOMS, "people": PEOPLE, "messages": MESSAGES})
    return "".join(parts)


if __name__ == "__main__":
    print(script())
