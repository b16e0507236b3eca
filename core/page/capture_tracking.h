// What the pages of a window capture (camera, microphone, screen), for the
// tray icon's tooltip and the call's inhibition. The engine reports no
// running captures, so this follows what the page script reports: each
// document says which kinds of tracks it holds open.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelunka {

// What the pages of a window are capturing.
struct CaptureKinds {
  bool camera = false;
  bool microphone = false;
  bool screen = false;
  bool screen_audio = false;
  bool any() const { return camera || microphone || screen || screen_audio; }
  bool operator==(const CaptureKinds&) const = default;
};

// Reads a page's report of what it captures: kind names joined by commas
// ("camera", "microphone", "screen", "screen-audio"); unknown names are
// ignored.
CaptureKinds parse_capture_kinds(std::string_view text);

// Adds what `other` captures to `kinds`.
void merge_capture_kinds(CaptureKinds& kinds, const CaptureKinds& other);

// The tray icon's tooltip: `product` alone while nothing is captured,
// otherwise followed by what is: "Tovrelunka Rizi: sharing your screen,
// using your camera and microphone".
std::string capture_tooltip(std::string_view product, const CaptureKinds& kinds);

// One window's captures, by document.
class CaptureTracking {
 public:
  // A document's report.
  struct Report {
    std::string document;  // the document's id, unique in the window
    // The report comes from the top-level document as it starts: every
    // document before it is gone, and its captures with it.
    bool top = false;
    // The reporting document's origin as the engine recorded it ("null" or
    // empty for an opaque one), and the address of the window's top-level
    // page.
    std::string origin;
    std::string top_address;
    std::string kinds;  // as parse_capture_kinds reads it
  };
  // Answers what the window captures when that has changed.
  std::optional<CaptureKinds> reported(const Report& report);
  // The page process ended, taking its documents' captures with it.
  std::optional<CaptureKinds> page_process_ended();

  CaptureKinds current() const;

 private:
  std::optional<CaptureKinds> replace(std::map<std::string, CaptureKinds> documents);

  std::map<std::string, CaptureKinds> documents_;
};

}  // namespace tovrelunka
