// Provokes X errors on a connection of its own, as the web engine's X11
// screen capturer meets them under Xwayland: asks for a picture of the root
// window outside its bounds (BadMatch on X_GetImage), `count` times. With
// "--handler" the program's X error handler (shell/src/lib/x_errors.h) is in
// place first; without it Xlib's default handler has the last word. Prints
// "alive errors=N" when it gets to the end.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/src/lib/x_errors.h"

int main(int argc, char** argv) {
  bool handler = false;
  int count = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--handler") == 0) handler = true;
    else count = std::atoi(argv[i]);
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  if (handler) tovrelunka::install_x_error_handler();
  const Window root = DefaultRootWindow(display);
  for (int i = 0; i < count; ++i) {
    XImage* image = XGetImage(display, root, -64, -64, 32, 32, AllPlanes, ZPixmap);
    if (image) XDestroyImage(image);
  }
  XSync(display, False);
  std::printf("alive errors=%lu\n", tovrelunka::x_errors_seen());
  XCloseDisplay(display);
  return 0;
}
