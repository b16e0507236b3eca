/*
 * Keeps event listeners in a map ordered by id, and one mailbox per document holding pending
 * deliveries and at most one waiting poll answer. publish appends a delivery to the mailbox of
 * each matching listener and then flushes those mailboxes, so a parked poll is answered at once.
 * poll parks its answer and then flushes, so anything already pending goes out immediately. A
 * mailbox is created by a document's first listen, which records its origin, and it is removed
 * only by forget_document.
 */
#include "event_hub.h"

#include <vector>

namespace tovrelunka {
namespace {

using json = nlohmann::json;

std::string origin_text(const PageAddress& page) {
  std::string text = page.scheme + "://" + page.host;
  if (page.port) text += ":" + std::to_string(*page.port);
  return text;
}

}  // namespace

std::uint64_t EventHub::listen(const std::string& event, const Caller& document,
                               std::uint64_t handler) {
  // try_emplace leaves an existing mailbox untouched, so the origin recorded by the first listen
  // is kept.
  auto [it, fresh] = mailboxes_.try_emplace(document.document);
  if (fresh) it->second.origin = origin_text(document.page);
  std::uint64_t id = next_id_++;
  listeners_[id] = Listener{event, document.document, document.window_label, handler};
  return id;
}

void EventHub::unlisten(const std::string& document, std::uint64_t id) {
  auto it = listeners_.find(id);
  // An id belonging to another document is ignored, so a document can only remove its own
  // listeners.
  if (it != listeners_.end() && it->second.document == document) listeners_.erase(it);
}

void EventHub::publish(const std::string& event, const json& payload, const std::string* target) {
  std::vector<std::string> touched;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (target && listener.window_label != *target) continue;
    // There is one delivery per matching listener: a document with two listeners for the event
    // gets two entries. touched may then name it twice; the second flush returns early because the
    // poll was already answered.
    auto& box = mailboxes_[listener.document];
    box.pending.push_back({{"event", event}, {"id", id}, {"handler", listener.handler},
                           {"payload", payload}});
    touched.push_back(listener.document);
  }
  for (const auto& document : touched) {
    auto it = mailboxes_.find(document);
    if (it != mailboxes_.end()) flush(it->second);
  }
}

void EventHub::poll(const Caller& document, BridgeAnswer answer) {
  auto it = mailboxes_.find(document.document);
  // A document with no mailbox, or one claimed under a different origin, gets an empty array at
  // once and nothing is parked.
  if (it == mailboxes_.end() || it->second.origin != origin_text(document.page)) {
    // Nothing listens in this document (or another origin claims its name).
    answer(json::array());
    return;
  }
  auto& box = it->second;
  if (box.waiting) {
    // The older answer is taken out of the box before it is called, so the box never holds an
    // answer that has already run.
    auto older = std::move(box.waiting);
    box.waiting = nullptr;
    older(json::array());
  }
  box.waiting = std::move(answer);
  flush(box);
}

void EventHub::flush(Mailbox& box) {
  if (!box.waiting || box.pending.empty()) return;
  // Both the answer and the pending array are moved out and reset before the call, so the mailbox
  // is already empty when the page is answered.
  auto answer = std::move(box.waiting);
  box.waiting = nullptr;
  json deliveries = std::move(box.pending);
  box.pending = json::array();
  answer(std::move(deliveries));
}

void EventHub::forget_document(const std::string& document) {
  std::erase_if(listeners_, [&](const auto& item) { return item.second.document == document; });
  mailboxes_.erase(document);
}

}  // namespace tovrelunka
