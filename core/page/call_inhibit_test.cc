/*
 * Plays scripted sessions against a fresh CallInhibit each, checks every answer against the
 * script, and checks that no session ends with the screen still held.
 */
#include "call_inhibit.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrelunka {
namespace {

using enum InhibitAction;

// One step of a session: a window's captures change, a window goes, or the
// program ends; and the answer expected.
struct Step {
  // Capture calls capture_changed, Gone calls window_gone, and End calls program_ending.
  enum Kind { Capture, Gone, End } kind;
  // End steps use an empty window, since program_ending takes none.
  const char* window;
  // Read only by Capture steps.
  CaptureKinds kinds;
  InhibitAction expect;
};

// Designated initializers set the named kinds; every field left out stays false.
const CaptureKinds NONE{};
const CaptureKinds CAMERA{.camera = true};
const CaptureKinds MIC{.microphone = true};
const CaptureKinds CALL{.camera = true, .microphone = true};
const CaptureKinds SCREEN{.screen = true};
const CaptureKinds SCREEN_AUDIO{.screen_audio = true};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

// "two windows": main's camera gives Inhibit, and second's screen gives None because the call
// already runs. Main stopping gives None because second still captures, and second stopping gives
// Release. In "program ends", the second End gives None because the call was already released, and
// the later reports give None because ended_ stays set.
const Case CASES[] = {
    {"a call: inhibit at its first capture, release at its last",
     {{Step::Capture, "main", CALL, Inhibit},
      {Step::Capture, "main", CAMERA, None},  // the microphone muted (its track stopped)
      {Step::Capture, "main", NONE, Release}}},
    {"the screen joins and leaves a running call",
     {{Step::Capture, "main", MIC, Inhibit},
      {Step::Capture, "main", {.microphone = true, .screen = true}, None},
      {Step::Capture, "main", MIC, None},
      {Step::Capture, "main", NONE, Release}}},
    {"screen only, with its sound", {{Step::Capture, "main", SCREEN_AUDIO, Inhibit}, {Step::Capture, "main", NONE, Release}}},
    {"two calls one after the other: one pair each",
     {{Step::Capture, "main", CALL, Inhibit},
      {Step::Capture, "main", NONE, Release},
      {Step::Capture, "main", SCREEN, Inhibit},
      {Step::Capture, "main", NONE, Release}}},
    {"nothing captured: nothing to do",
     {{Step::Capture, "main", NONE, None}, {Step::Gone, "main", NONE, None}, {Step::End, "", NONE, None}}},
    {"repeated reports change nothing",
     {{Step::Capture, "main", CALL, Inhibit},
      {Step::Capture, "main", CALL, None},
      {Step::Capture, "main", NONE, Release},
      {Step::Capture, "main", NONE, None}}},
    {"two windows: held until the last one ends",
     {{Step::Capture, "main", CAMERA, Inhibit},
      {Step::Capture, "second", SCREEN, None},
      {Step::Capture, "main", NONE, None},
      {Step::Capture, "second", NONE, Release}}},
    {"the page goes away mid-call",
     {{Step::Capture, "main", CALL, Inhibit}, {Step::Gone, "main", NONE, Release}, {Step::Gone, "main", NONE, None}}},
    {"another window going away leaves the call alone",
     {{Step::Capture, "main", CALL, Inhibit}, {Step::Gone, "second", NONE, None}, {Step::Capture, "main", NONE, Release}}},
    {"the program ends mid-call, once; late reports start nothing",
     {{Step::Capture, "main", CALL, Inhibit},
      {Step::Capture, "second", SCREEN, None},
      {Step::End, "", NONE, Release},
      {Step::End, "", NONE, None},
      {Step::Capture, "main", CAMERA, None},
      {Step::Capture, "main", NONE, None}}},
};

TEST(CallInhibit, OneInhibitAndOneReleasePerCall) {
  for (const Case& c : CASES) {
    // A new object per case, so no case inherits another's windows or flags.
    CallInhibit inhibit;
    int n = 0;
    for (const Step& step : c.steps) {
      // Starts at None because the switch has no default.
      InhibitAction got = None;
      switch (step.kind) {
        case Step::Capture:
          got = inhibit.capture_changed(step.window, step.kinds);
          break;
        case Step::Gone:
          got = inhibit.window_gone(step.window);
          break;
        case Step::End:
          got = inhibit.program_ending();
          break;
      }
      // The case name and step index locate a failing step.
      EXPECT_EQ(got, step.expect) << c.what << ", step " << n;
      ++n;
    }
    // Every script must leave the call released.
    EXPECT_FALSE(inhibit.inhibited()) << c.what << ": a call is still held at the end";
  }
}

}  // namespace
}  // namespace tovrelunka
