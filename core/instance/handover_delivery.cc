#include "handover_delivery.h"

#include <string>
#include <utility>

namespace tovrelunka {
namespace {

// Holds a connection's turn from the moment it comes until destruction.
class Turn {
 public:
  explicit Turn(HandoverDelivery& state) : state_(state) {
    std::unique_lock lock(state_.mutex);
    ticket_ = state_.next_ticket++;
    state_.changed.wait(lock, [&] { return state_.stopping || state_.serving == ticket_; });
    came_ = !state_.stopping;
  }
  ~Turn() {
    std::lock_guard lock(state_.mutex);
    // A turn that never came (the server is stopping) passes nothing on.
    if (state_.serving == ticket_) ++state_.serving;
    state_.changed.notify_all();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  bool came() const { return came_; }
  std::uint64_t serial() const { return ticket_ + 1; }

 private:
  HandoverDelivery& state_;
  std::uint64_t ticket_ = 0;
  bool came_ = false;
};

HandoverClock::time_point after(std::chrono::milliseconds d) { return HandoverClock::now() + d; }

}  // namespace

bool deliver_and_wait(const std::shared_ptr<HandoverDelivery>& state,
                      const HandoverServer::Deliver& deliver, Handover handover,
                      std::uint64_t serial) {
  {
    std::lock_guard lock(state->mutex);
    state->current = serial;
    state->current_done = false;
  }
  auto done = [weak = std::weak_ptr<HandoverDelivery>(state), serial] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    if (s->current != serial) return;
    s->current_done = true;
    s->changed.notify_all();
  };
  try {
    deliver(std::move(handover), done);
  } catch (...) {
    return false;
  }
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->current_done || state->stopping; });
  return state->current_done;
}

bool serve_handover_connection(HandoverChannel& channel,
                               const std::shared_ptr<HandoverDelivery>& state,
                               const HandoverServer::Deliver& deliver,
                               std::chrono::milliseconds read_timeout,
                               const std::function<void()>& taken) {
  const auto deadline = after(read_timeout);
  std::string message(HANDOVER_HEADER_BYTES, '\0');
  if (channel.read_exact(message.data(), HANDOVER_HEADER_BYTES, deadline) != HandoverIo::Done)
    return false;
  auto body_length = decode_handover_header(message);
  if (!body_length) return false;
  message.resize(HANDOVER_HEADER_BYTES + *body_length);
  if (channel.read_exact(message.data() + HANDOVER_HEADER_BYTES, *body_length, deadline) !=
      HandoverIo::Done)
    return false;
  auto handover = decode_handover(message);
  if (!handover) return false;
  message = std::string();
  // Is the later copy still there? Only its answer makes the hand-over ours.
  if (channel.write_all(std::string_view(&HANDOVER_READY, 1), after(read_timeout)) !=
      HandoverIo::Done)
    return false;
  char go = 0;
  if (channel.read_exact(&go, 1, after(read_timeout)) != HandoverIo::Done || go != HANDOVER_GO)
    return false;
  taken();

  Turn turn(*state);
  if (!turn.came()) {
    // Ending before acting on it: the later copy may run after all.
    (void)channel.write_all(std::string_view(&HANDOVER_NOT_TAKEN, 1), after(read_timeout));
    return false;
  }
  if (!deliver_and_wait(state, deliver, std::move(*handover), turn.serial())) return false;
  return channel.write_all(std::string_view(&HANDOVER_DONE, 1), after(read_timeout)) ==
         HandoverIo::Done;
}

HandoverReply exchange_handover(HandoverChannel& channel, std::string_view message,
                                HandoverClock::time_point deadline,
                                std::chrono::milliseconds done_wait) {
  switch (channel.write_all(message, deadline)) {
    case HandoverIo::Done:
      break;
    case HandoverIo::Closed:
      return HandoverReply::Refused;
    case HandoverIo::TimedOut:
      return HandoverReply::NoAnswer;
  }
  char ready = 0;
  switch (channel.read_exact(&ready, 1, deadline)) {
    case HandoverIo::Done:
      if (ready != HANDOVER_READY) return HandoverReply::Refused;
      break;
    case HandoverIo::Closed:
      return HandoverReply::Refused;
    case HandoverIo::TimedOut:
      return HandoverReply::NoAnswer;
  }
  // From here on this copy does not run on its own: a GO that reached the
  // first copy may be acted on even if the connection breaks right after.
  // A write that fails outright never arrived.
  if (channel.write_all(std::string_view(&HANDOVER_GO, 1), after(done_wait)) ==
      HandoverIo::Closed)
    return HandoverReply::Refused;
  char done = 0;
  if (channel.read_exact(&done, 1, after(done_wait)) == HandoverIo::Done &&
      done == HANDOVER_NOT_TAKEN)
    return HandoverReply::Refused;
  return HandoverReply::Taken;
}

}  // namespace tovrelunka
