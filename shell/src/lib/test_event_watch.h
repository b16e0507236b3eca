// The GUI tests' events that the toolkit's own event stream tells
// (core/test_events.h): the pointer and clicks in a web window, and the
// program's top-level windows, dialogs and menus as they are shown, drawn,
// activated, hidden and change state. Nothing is watched unless events are
// being written; a build without TOVRELUNKA_TEST_EVENTS has no watch at all.
#pragma once

#include "test_events.h"

class QApplication;

namespace tovrelunka {

#if TOVRELUNKA_TEST_EVENTS
void watch_for_test_events(QApplication& app);
#else
inline void watch_for_test_events(QApplication&) {}
#endif

}  // namespace tovrelunka
