// Event listeners of the documents in the program's windows, and the
// deliveries waiting for them. Pages listen through the bridge and pick their
// events up with a poll call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "access.h"
#include "result.h"

namespace tovrelunka {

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
  std::uint64_t listen(const std::string& event, const Caller& document,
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
  void poll(const Caller& document, BridgeAnswer answer);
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

}  // namespace tovrelunka
