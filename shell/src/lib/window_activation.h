// Bringing a window forward the way the desktop session allows it.
//
// Wayland lets a client take the focus only with an activation token
// (xdg-activation): with the token the desktop gave a launch, the window is
// activated with it and the compositor focuses it. Without one (a launch from
// a terminal), the toolkit (Qt 6.4, and Qt 6.8 alike) asks for a token only
// for the seat of the last input device it has seen, and sends nothing at
// all before any; so when the window is not already active the program
// asks the compositor for a token for its own window and activates with
// that, which compositors answer by marking the window as wanting attention
// (or focus it, where their rules allow).
//
// X11: the startup id's "_TIME<n>" is the time of the user's action that
// started the launch; the toolkit gets it before the window is activated, so
// the window manager does not refuse the activation as focus stealing.
#pragma once

#include <QString>

#include "shell_app.h"

class QWidget;

namespace tovrelunka {

// Raises and activates `window` (a top-level widget) with `activation`.
// Answers how: "token" (the given Wayland token), "own-token" (a token the
// program asked for), "startup-id" (X11, with the launch's time), "plain"
// (no activation context, or a session where none is needed).
QString activate_window(QWidget* window, const Activation& activation);

}  // namespace tovrelunka
