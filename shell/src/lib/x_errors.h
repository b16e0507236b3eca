// X errors never end the program.
//
// Xlib hands an error the X server reports to the process's one error
// handler, and its default handler prints the error and exits with status 1.
// Qt's X11 platform replaces that handler with a silent one, but on any
// other platform (native Wayland) the default stays, while the web engine
// still opens X connections of its own wherever DISPLAY is set: its X11
// screen capturer asks Xwayland for pictures it cannot give (BadMatch on
// X_GetImage), and the whole program, meeting and all, was gone.
//
// The handler installed here writes one line for each of the first few
// errors to the standard error stream and returns, so the request that
// failed simply fails. It is process-wide, covers every X connection the
// program or the engine opens, and stays in place when the engine's own
// temporary handlers give it back.
#pragma once

namespace tovrelunka {

// Installs the handler. After the platform has set up its own (once the
// application object exists), so it is not replaced again.
void install_x_error_handler();

// X errors the handler has seen so far.
unsigned long x_errors_seen();

}  // namespace tovrelunka
