/*
 * Checks the tooltip text built from parsed capture kinds and their merging, then drives
 * CaptureTracking through report sequences. These come from the service, another origin, opaque
 * frames and the retry page. A last test ends a page process. Each tracking step checks the
 * tooltip and that an answer comes exactly when the captured kinds change.
 */
#include "capture_tracking.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"

namespace tovrelunka {
namespace {

// The expected results need is_service_origin to accept this origin and reject OTHER below.
const std::string SERVICE = SERVICE_BASE_URL;  // the service's origin
// A path under the service, so the top page's origin equals SERVICE and a top-level service report
// clears earlier documents.
const std::string PAGE = SERVICE + "/room/1";

TEST(CaptureTracking, TheTooltipSaysWhatIsCaptured) {
  struct Case {
    std::string report;
    std::string tooltip;
  };
  // Unknown names and empty pieces between commas are ignored, and a repeated name counts once.
  // The tooltip's order is fixed, screen before camera, whatever order the report uses.
  const Case cases[] = {
      {"", "Tovrelunka Rizi"},
      {"nothing,x", "Tovrelunka Rizi"},
      {"screen", "Tovrelunka Rizi: sharing your screen"},
      {"screen,screen-audio", "Tovrelunka Rizi: sharing your screen and its sound"},
      {"camera", "Tovrelunka Rizi: using your camera"},
      {"microphone", "Tovrelunka Rizi: using your microphone"},
      {"microphone,camera,screen", "Tovrelunka Rizi: sharing your screen, using your camera and microphone"},
      {",camera,,camera", "Tovrelunka Rizi: using your camera"},
  };
  for (const auto& c : cases) {
    // The product text is copied unchanged before the colon.
    EXPECT_EQ(capture_tooltip("Tovrelunka Rizi", parse_capture_kinds(c.report)), c.tooltip) << c.report;
  }
  CaptureKinds all = parse_capture_kinds("camera");
  merge_capture_kinds(all, parse_capture_kinds("screen"));
  // Merging two parsed reports must equal parsing both names in one report.
  EXPECT_EQ(all, parse_capture_kinds("screen,camera"));
}

// Reports in order: who reports (document, top or frame, origin), what, on
// which top-level page; the tooltip after each.
TEST(CaptureTracking, FollowsTheDocumentsReports) {
  struct Step {
    const char* document;
    bool top;
    std::string origin;
    std::string top_address;
    const char* kinds;
    const char* after;  // the tooltip's text after the report
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // OTHER is not the service, so its reports are dropped. RETRY is a data: address, which has no
  // host, so a top report from it with an opaque origin clears the window.
  const std::string OTHER = "https://other.example";
  const std::string RETRY = "data:text/html;charset=UTF-8,";
  // In the first case, b's screen adds to a's camera, and a's empty report removes only a. In the
  // third case, c is a top-level service document on PAGE, so a and b are cleared before c's empty
  // report. In the last case, the top page has a host, so an opaque top report clears nothing.
  const Case cases[] = {
      {"documents add up and each ends its own",
       {{"a", true, SERVICE, PAGE, "camera", "T: using your camera"},
        {"b", false, SERVICE, PAGE, "screen", "T: sharing your screen, using your camera"},
        {"a", false, SERVICE, PAGE, "", "T: sharing your screen"},
        {"b", false, SERVICE, PAGE, "", "T"}}},
      {"another origin's report is ignored, its clearing too",
       {{"a", true, SERVICE, PAGE, "camera,microphone", "T: using your camera and microphone"},
        {"f", false, OTHER, PAGE, "screen", "T: using your camera and microphone"},
        {"f", true, OTHER, PAGE, "", "T: using your camera and microphone"}}},
      {"a new top-level document of the page's origin ends the documents before it",
       {{"a", true, SERVICE, PAGE, "camera", "T: using your camera"},
        {"b", false, SERVICE, PAGE, "screen", "T: sharing your screen, using your camera"},
        {"c", true, SERVICE, PAGE, "", "T"}}},
      {"a page without a host of its own (the retry page) ends the captures before it",
       {{"a", true, SERVICE, PAGE, "camera", "T: using your camera"},
        {"r", true, "null", RETRY, "", "T"}}},
      {"an opaque frame in the service's page cannot end its captures",
       {{"a", true, SERVICE, PAGE, "camera", "T: using your camera"},
        {"s", true, "null", PAGE, "", "T: using your camera"},
        {"s", true, "", PAGE, "", "T: using your camera"}}},
  };
  for (const auto& c : cases) {
    CaptureTracking tracking;
    int n = 0;
    for (const auto& s : c.steps) {
      // Taken before the report, to decide whether an answer is due.
      const CaptureKinds before = tracking.current();
      // Aggregate order: document, top, origin, top_address, kinds.
      const auto changed = tracking.reported({s.document, s.top, s.origin, s.top_address, s.kinds});
      EXPECT_EQ(capture_tooltip("T", tracking.current()), s.after) << c.name << ", step " << n;
      // An answer exactly when what is captured changed.
      EXPECT_EQ(changed.has_value(), before != tracking.current()) << c.name << ", step " << n;
      if (changed) {
        EXPECT_EQ(*changed, tracking.current()) << c.name << ", step " << n;
      }
      ++n;
    }
  }
}

TEST(CaptureTracking, APageProcessThatEndsTakesItsCapturesAlong) {
  CaptureTracking tracking;
  // Nothing was captured, so nothing changes and no answer comes.
  EXPECT_FALSE(tracking.page_process_ended());
  tracking.reported({"a", true, SERVICE, PAGE, "screen,screen-audio"});
  // Screen and its sound to nothing is a change, so the answer is empty kinds rather than no
  // answer.
  EXPECT_EQ(tracking.page_process_ended(), CaptureKinds{});
  EXPECT_FALSE(tracking.current().any());
  // The next page's report starts afresh.
  EXPECT_EQ(tracking.reported({"b", true, SERVICE, PAGE, "microphone"}),
            CaptureKinds{.microphone = true});
}

}  // namespace
}  // namespace tovrelunka
