// The native side of the page bridge: every call a page makes is judged by
// the access table on who made it (window, web view, the calling document's
// origin as the engine reports it) and then dispatched to its operation.
// Answers are asynchronous; the window shell carries them back to the very
// document that made the call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access.h"
#include "bridge_request.h"
#include "config.h"
#include "event_hub.h"
#include "path_ops.h"
#include "result.h"
#include "window_facts.h"

namespace tovrelunka {

class DeepLinkService;

// What the bridge needs from the window shell.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // The windows and screens as they are now.
  virtual DesktopFacts desktop_facts() = 0;
  // The window labelled `label` as it is now; nothing when there is none.
  virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
  // Applies a change to the window labelled `label` (one that exists: the
  // bridge asked for its facts first).
  virtual void change_window(std::string_view label, WindowChange change) = 0;
  // Opens a checked address with the system's default handler.
  virtual Status open_with_system(std::string_view address) = 0;
  // The version of the window shell (the web engine's toolkit).
  virtual std::string shell_version() = 0;
  // Starts a program command ("open_oauth_signin") and answers on any thread;
  // false when the command is not known.
  virtual bool dispatch_command(std::string_view name, std::function<void(Status)> answer) = 0;
};

class Bridge {
 public:
  Bridge(const AccessTable& table, const ShellConfig& config, DeepLinkService& deep_links,
         BridgeHost& host, BaseDirectories dirs, std::string cwd);

  // Judges and runs one call. Every call is answered exactly once (a poll
  // only when it has something, or is replaced).
  void handle(const Caller& caller, const BridgeRequest& request, BridgeAnswer answer);

  // Delivers an application event from the native side to listening pages.
  void emit_event(const std::string& event, const nlohmann::json& payload);

  // From now on, every link the deep-link service announces reaches pages
  // listening for OPEN_URL_EVENT. Subscribe the window's router first: the
  // service hands links it held before anyone listened to its first
  // subscriber only.
  void forward_opened_links();

  EventHub& events() { return events_; }

  // The key of the poll call with which documents pick their events up. It
  // is judged like "plugin:event|listen".
  static constexpr std::string_view POLL_KEY = "plugin:event|poll";

 private:
  const AccessTable& table_;
  const ShellConfig& config_;
  DeepLinkService& deep_links_;
  BridgeHost& host_;
  BaseDirectories dirs_;
  std::string cwd_;
  EventHub events_;
};

// The text of an answer the bridge sends to the page: {"ok": value} or
// {"error": text}.
std::string bridge_answer_text(const Result<nlohmann::json>& answer);

}  // namespace tovrelunka
