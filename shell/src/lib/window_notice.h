// A notice across the top of a web window: a line of text the user should
// read, which neither blocks the page nor takes the keyboard from it, and
// goes when the user closes it. A notice of the same name shown again
// replaces the one already there, so the window never holds two alike.
#pragma once

#include <QString>

namespace tovrelunka {

class WebWindow;

void show_window_notice(WebWindow* window, const QString& name, const QString& text);

}  // namespace tovrelunka
