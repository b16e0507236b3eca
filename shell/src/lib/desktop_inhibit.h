// Keeps the screen awake during a call: follows what the pages capture
// (core/page/call_inhibit.h) and asks the desktop not to blank or lock the
// screen while a call runs, through org.freedesktop.ScreenSaver and, where
// the desktop has it, the portal's org.freedesktop.portal.Inhibit (idle).
// Whatever fails (no session bus, no such service) is ignored: the call
// goes on, the screen saver as before.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "call_inhibit.h"

namespace tovrelunka {

class DesktopInhibit : public QObject {
 public:
  // `application` is the name the desktop shows for the inhibition.
  DesktopInhibit(QString application, QObject* parent);

  // What the pages of `window` capture now.
  void capture_changed(const std::string& window, const CaptureKinds& kinds);
  // The program ends: a call still running is released before this
  // returns (waiting at most a moment for the desktop's answers).
  void program_ending();

 private:
  void apply(InhibitAction action, bool ending = false);
  void inhibit();
  void release(bool wait);

  QString application_;
  CallInhibit call_;
  // Requests are numbered; an answer to an earlier one than the current
  // inhibition is given back at once.
  unsigned generation_ = 0;
  bool held_ = false;
  std::optional<uint> cookie_;   // the screen saver's
  QString portal_request_;       // the portal's request handle
};

}  // namespace tovrelunka
