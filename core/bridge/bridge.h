// The native side of the page bridge: every call a page makes is judged by
// the access table on who made it (window, web view, the calling document's
// origin as the engine reports it) and then dispatched to its operation.
// Answers are asynchronous; the window shell carries them back to the very
// document that made the call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "access.h"
#include "bridge_request.h"
#include "config.h"
#include "path_ops.h"
#include "result.h"

namespace tovrelunka {

class DeepLinkService;

// What the bridge needs from the window shell.
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // A query of the window group ("inner_size", "title", ...) about the
  // window labelled `label`, or "internal_toggle_maximize".
  virtual Result<nlohmann::json> window_operation(std::string_view label, std::string_view op) = 0;
  // A webview group operation ("webview_size", "get_all_webviews", ...) for
  // the web view labelled `label`.
  virtual Result<nlohmann::json> webview_operation(std::string_view label, std::string_view op) = 0;
  // Opens a checked address with the system's default handler.
  virtual Status open_with_system(std::string_view address) = 0;
  // The version of the window shell (the web engine's toolkit).
  virtual std::string shell_version() = 0;
  // Starts a program command ("open_oauth_signin") and answers on any thread;
  // false when the command is not known.
  virtual bool dispatch_command(std::string_view name, std::function<void(Status)> answer) = 0;
};

// The caller of one bridge call.
struct BridgeCaller {
  std::string window_label;
  std::string webview_label;
  PageAddress page;
  // Names the calling document for events: stable while it lives, different
  // for every document.
  std::string document;
};

// Answers a call: a JSON value, or an error text. May be called on another
// thread than the call's.
using BridgeAnswer = std::function<void(Result<nlohmann::json>)>;

// Event listeners of documents and their pending deliveries. Documents pick
// their events up with a poll call that the hub answers as soon as it has
// something for them.
class EventHub {
 public:
  // Registers `handler` (the page's own number) of `document` in window
  // `window_label` for `event`; answers the listener's id.
  std::uint64_t listen(const std::string& event, const BridgeCaller& document,
                       std::uint64_t handler);
  // Removes a listener of that document; unknown ids are ignored.
  void unlisten(const std::string& document, std::uint64_t id);
  // Delivers to every listener of `event`, or only to listeners in windows
  // labelled `target`.
  void publish(const std::string& event, const nlohmann::json& payload,
            const std::string* target = nullptr);
  // Answers with the pending deliveries of `document` (a JSON array) at once
  // when there are some, otherwise when the next one arrives. A new poll
  // replaces an older one, which is answered with an empty array.
  void poll(const BridgeCaller& document, BridgeAnswer answer);
  // Forgets a document that is gone (its listeners and pending deliveries).
  void forget_document(const std::string& document);

  std::size_t listener_count() const { return listeners_.size(); }

 private:
  struct Listener {
    std::string event;
    std::string document;
    std::string window_label;
    std::uint64_t handler;
  };
  struct Mailbox {
    std::string origin;  // the document's origin when it first listened
    nlohmann::json pending = nlohmann::json::array();
    BridgeAnswer waiting;
  };
  void flush(Mailbox& box);

  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::map<std::string, Mailbox, std::less<>> mailboxes_;
};

class Bridge {
 public:
  Bridge(const AccessTable& table, const ShellConfig& config, DeepLinkService& deep_links,
         BridgeHost& host, BaseDirectories dirs, std::string cwd);

  // Judges and runs one call. Every call is answered exactly once (a poll
  // only when it has something, or is replaced).
  void handle(const BridgeCaller& caller, const BridgeRequest& request, BridgeAnswer answer);

  // Delivers an application event from the native side to listening pages.
  void emit_event(const std::string& event, const nlohmann::json& payload);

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
