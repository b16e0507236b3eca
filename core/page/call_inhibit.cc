/*
 * Keeps the windows that currently capture. Each entry point updates that map and then calls
 * settle, which compares the wanted inhibition with the one in force. It answers an action only
 * when the two differ.
 */
#include "call_inhibit.h"

namespace tovrelunka {

InhibitAction CallInhibit::capture_changed(std::string_view window, const CaptureKinds& kinds) {
  const auto found = capturing_.find(window);
  // A window that captures nothing is removed, so the map holds only capturing windows and settle
  // can test it for emptiness.
  if (kinds.any()) {
    if (found == capturing_.end()) {
      capturing_.emplace(std::string(window), kinds);
    } else {
      found->second = kinds;
    }
  } else if (found != capturing_.end()) {
    capturing_.erase(found);
  }
  return settle();
}

InhibitAction CallInhibit::window_gone(std::string_view window) {
  // Handled exactly as a report that the window captures nothing.
  return capture_changed(window, {});
}

InhibitAction CallInhibit::program_ending() {
  // ended_ never resets, so captures recorded later are kept in the map but never start a call.
  ended_ = true;
  capturing_.clear();
  return settle();
}

InhibitAction CallInhibit::settle() {
  // Once the program is ending, no capture reported late starts a call.
  const bool want = !ended_ && !capturing_.empty();
  // Repeated reports give None, so each call yields a single Inhibit and a single Release.
  if (want == inhibited_) return InhibitAction::None;
  inhibited_ = want;
  return want ? InhibitAction::Inhibit : InhibitAction::Release;
}

}  // namespace tovrelunka
