// A ShellApp for tests: records every request in order and answers from
// switches the test sets.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell_app.h"

namespace tovrelunka::testing {

// Appends each call, as "label.call", to a list it shares with the app, so window and app calls
// can be checked in one order. The public fields hold its state and make chosen calls fail.
class FakeWindow : public Window {
 public:
  // `calls` must outlive the window; FakeShellApp passes its own list.
  FakeWindow(std::string label, std::vector<std::string>* calls)
      : label_(std::move(label)), calls_(calls) {}

  std::string label() const override { return label_; }
  Result<bool> is_visible() override {
    calls_->push_back(label_ + ".is_visible");
    if (fail_is_visible) return fail("visibility query failed");
    return visible;
  }
  Status show() override { return record("show", fail_show, [&] { visible = true; }); }
  Status hide() override { return record("hide", fail_hide, [&] { visible = false; }); }
  Status unminimize() override {
    return record("unminimize", fail_unminimize, [&] { minimized = false; });
  }
  // Recorded as "set_focus", with " token=T" and " startup-id=S" when given.
  Status set_focus(const Activation& activation) override {
    // For a window "main" with token "t1" and no startup id, the record is "main.set_focus
    // token=t1".
    std::string what = "set_focus";
    if (!activation.token.empty()) what += " token=" + activation.token;
    if (!activation.startup_id.empty()) what += " startup-id=" + activation.startup_id;
    return record(what.c_str(), fail_set_focus, [] {});
  }
  // The address is recorded even when navigation is set to fail, and current_url changes only on
  // success.
  Status navigate(std::string_view url) override {
    calls_->push_back(label_ + ".navigate " + std::string(url));
    if (fail_navigate) return fail("navigation refused");
    current_url = url;
    return {};
  }

  // A new window starts visible and not minimized.
  bool visible = true;
  bool minimized = false;
  std::string current_url;
  bool fail_is_visible = false, fail_show = false, fail_hide = false,
       fail_unminimize = false, fail_set_focus = false, fail_navigate = false;

 private:
  // Records the call before checking `failing`, so a failed call still shows in the list; the
  // change to the window's state is applied only on success.
  template <typename F>
  Status record(const char* what, bool failing, F apply) {
    calls_->push_back(label_ + "." + what);
    if (failing) return fail(std::string(what) + " failed");
    apply();
    return {};
  }
  std::string label_;
  std::vector<std::string>* calls_;
};

class FakeShellApp : public ShellApp {
 public:
  FakeWindow& add_window(const std::string& label) {
    auto w = std::make_unique<FakeWindow>(label, &calls);
    auto* raw = w.get();
    // A label already present is replaced, which destroys the window held under it. The returned
    // reference lasts until its label is removed or replaced.
    windows_[label] = std::move(w);
    return *raw;
  }
  void remove_window(const std::string& label) { windows_.erase(label); }

  Window* window_by_label(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  bool request_exit(int status) override {
    calls.push_back("request_exit " + std::to_string(status));
    // Setting exit_deliverable to false acts as if no event loop were running.
    return exit_deliverable;
  }
  void cleanup_and_end_process(int status) override {
    // The call is only recorded; the process goes on.
    calls.push_back("cleanup_and_end_process " + std::to_string(status));
  }

  std::vector<std::string> calls;
  bool exit_deliverable = true;

 private:
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
};

}  // namespace tovrelunka::testing
