#include "capture_tracking.h"

#include "page_policy.h"
#include "url.h"

namespace tovrelunka {

CaptureKinds parse_capture_kinds(std::string_view text) {
  CaptureKinds kinds;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    if (name == "camera") kinds.camera = true;
    if (name == "microphone") kinds.microphone = true;
    if (name == "screen") kinds.screen = true;
    if (name == "screen-audio") kinds.screen_audio = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return kinds;
}

void merge_capture_kinds(CaptureKinds& kinds, const CaptureKinds& other) {
  kinds.camera = kinds.camera || other.camera;
  kinds.microphone = kinds.microphone || other.microphone;
  kinds.screen = kinds.screen || other.screen;
  kinds.screen_audio = kinds.screen_audio || other.screen_audio;
}

std::string capture_tooltip(std::string_view product, const CaptureKinds& kinds) {
  std::string text(product);
  if (!kinds.any()) return text;
  std::string parts;
  auto add = [&parts](std::string_view part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  if (kinds.screen && kinds.screen_audio) {
    add("sharing your screen and its sound");
  } else if (kinds.screen) {
    add("sharing your screen");
  } else if (kinds.screen_audio) {
    add("sharing your screen's sound");
  }
  if (kinds.camera && kinds.microphone) {
    add("using your camera and microphone");
  } else if (kinds.camera) {
    add("using your camera");
  } else if (kinds.microphone) {
    add("using your microphone");
  }
  return text + ": " + parts;
}

CaptureKinds CaptureTracking::current() const {
  CaptureKinds all;
  for (const auto& [document, kinds] : documents_) merge_capture_kinds(all, kinds);
  return all;
}

std::optional<CaptureKinds> CaptureTracking::reported(const Report& report) {
  auto documents = documents_;
  // A new top-level document means every document of the page before it is
  // gone, and their captures with them. Only a document of the top-level
  // page's own origin can say so: a frame of another site cannot clear the
  // service's captures from sight. A top-level page without a host of its
  // own (the retry page the program puts in place of a service that cannot
  // be reached has no address of its own) has an opaque origin, and so has
  // every document in it: such a page holds no capture to protect, and its
  // report ends those of the pages before it.
  if (report.top) {
    const auto top = parse_url(report.top_address);
    const std::string top_origin = top ? top->origin() : std::string("null");
    const bool top_has_host = top && !top->host().empty();
    const bool opaque = report.origin.empty() || report.origin == "null";
    if ((!opaque && report.origin == top_origin) || (!top_has_host && opaque)) documents.clear();
  }
  // Only the service is ever granted a capture; what others say is ignored.
  if (is_service_origin(report.origin)) {
    const CaptureKinds kinds = parse_capture_kinds(report.kinds);
    if (kinds.any()) {
      documents[report.document] = kinds;
    } else {
      documents.erase(report.document);
    }
  }
  return replace(std::move(documents));
}

std::optional<CaptureKinds> CaptureTracking::page_process_ended() { return replace({}); }

std::optional<CaptureKinds> CaptureTracking::replace(std::map<std::string, CaptureKinds> documents) {
  const CaptureKinds before = current();
  documents_ = std::move(documents);
  const CaptureKinds after = current();
  if (before == after) return std::nullopt;
  return after;
}

}  // namespace tovrelunka
