// Keeps the desktop from blanking or locking the screen during a call: a
// call runs from the moment a page of the service starts capturing (camera,
// microphone or screen) in any window until the last capture has ended, its
// page has gone away, or the program ends. The window shell feeds what each
// window captures and carries out the answers (the desktop's screen saver
// and idle inhibitors); each call gives exactly one Inhibit and one Release.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "capture_tracking.h"

namespace tovrelunka {

enum class InhibitAction { None, Inhibit, Release };

class CallInhibit {
 public:
  // What the pages of `window` capture now (nothing, when its page went
  // away or its page process ended).
  InhibitAction capture_changed(std::string_view window, const CaptureKinds& kinds);
  // The window and its page are gone.
  InhibitAction window_gone(std::string_view window);
  // The program is ending: the call, if one runs, is over.
  InhibitAction program_ending();

  bool inhibited() const { return inhibited_; }

 private:
  InhibitAction settle();

  std::map<std::string, CaptureKinds, std::less<>> capturing_;  // windows that capture
  bool inhibited_ = false;
  bool ended_ = false;
};

// The reason the desktop is given while a call runs.
inline constexpr char CALL_INHIBIT_REASON[] = "A meeting is using the camera, microphone or screen";

}  // namespace tovrelunka
