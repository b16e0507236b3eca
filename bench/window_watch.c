/* Waits for a top-level window with a given title to be mapped (viewable) and
 * prints the wall-clock time at which it was seen, in seconds since the epoch
 * (the clock the demo service stamps its requests with), and its window id.
 *
 *   window_watch TITLE [TIMEOUT_SECONDS]
 *
 * Prints "ready" once it listens, so a caller can start the program after
 * that line; then "<time> <window id>" and exits 0, or exits 1 on timeout.
 * It follows the window manager's client list and each client's map state and
 * title, so it reacts to events rather than polling. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Atom client_list, net_wm_name, utf8_string;

static double now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int has_title(Display* d, Window w, const char* title) {
  Atom type;
  int format, match = 0;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    match = type == utf8_string && strlen(title) == count && memcmp(data, title, count) == 0;
    XFree(data);
    return match;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

/* Answers the first viewable client with the title, or 0. Watches every
 * client it sees for title and map changes. */
static Window find(Display* d, const char* title) {
  Atom type;
  int format;
  unsigned long count, after, i;
  unsigned char* data = NULL;
  Window found = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), client_list, 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) != Success ||
      !data)
    return 0;
  Window* clients = (Window*)data;
  for (i = 0; i < count && !found; ++i) {
    XWindowAttributes attrs;
    XSelectInput(d, clients[i], PropertyChangeMask | StructureNotifyMask);
    if (XGetWindowAttributes(d, clients[i], &attrs) && attrs.map_state == IsViewable &&
        has_title(d, clients[i], title))
      found = clients[i];
  }
  XFree(data);
  return found;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e; /* a client may go away while we look at it */
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: window_watch TITLE [TIMEOUT_SECONDS]\n");
    return 2;
  }
  double timeout = argc > 2 ? atof(argv[2]) : 60.0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "window_watch: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  utf8_string = XInternAtom(d, "UTF8_STRING", False);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  double deadline = now_s() + timeout;
  for (;;) {
    Window w = find(d, argv[1]);
    if (w) {
      printf("%.6f %lu\n", now_s(), (unsigned long)w);
      return 0;
    }
    XSync(d, False);
    /* Wait for any event, then look again. */
    while (!XPending(d)) {
      double left = deadline - now_s();
      if (left <= 0) return 1;
      struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, (int)(left * 1000) + 1);
    }
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
}
