// The part of the hand-over that is the same on every platform: the exchange
// on one connection, in both directions, and the first copy's rule that hands
// are delivered to its callback one at a time.
//
// The exchange on one connection:
//   later copy -> first copy   the hand-over message (handover_message.h)
//   first copy -> later copy   HANDOVER_READY, once the message is read whole
//   later copy -> first copy   HANDOVER_GO, if it still waits
//   first copy -> later copy   HANDOVER_DONE once its callback has finished,
//                              or HANDOVER_NOT_TAKEN when it ends before
//                              acting on the hand-over
// The first copy acts on a hand-over only after HANDOVER_GO, and a later copy
// sends HANDOVER_GO only while it still waits: a later copy that has given up
// (its time limit passed, it was killed) is never acted on afterwards. Once it
// has sent HANDOVER_GO, the later copy never runs on its own, unless it is
// told HANDOVER_NOT_TAKEN: a hand-over that the first copy acts on is never
// also run by its sender.
//
// Each connection is served on its own thread with its own time limits, so a
// peer that sends nothing (or one byte a second) delays nobody else; taken
// hand-overs reach the callback one at a time, in the order of their
// HANDOVER_GO.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "single_instance.h"

namespace tovrelunka {

inline constexpr char HANDOVER_READY = 'R';
inline constexpr char HANDOVER_GO = 'G';
inline constexpr char HANDOVER_DONE = 'A';
inline constexpr char HANDOVER_NOT_TAKEN = 'N';

// Connections the first copy serves at once. When all are taken, a new one
// makes room by dropping the oldest whose hand-over is not taken yet; when
// every one is (they wait for their turn), the new one is closed and its
// later copy tries again.
inline constexpr std::size_t MAX_HANDOVER_CONNECTIONS = 64;

using HandoverClock = std::chrono::steady_clock;

enum class HandoverIo { Done, Closed, TimedOut };

// One connected end of the endpoint, as the exchange sees it. Each platform
// implements it over its own kind of endpoint.
class HandoverChannel {
 public:
  // Reads exactly `n` bytes before `deadline`.
  virtual HandoverIo read_exact(char* out, std::size_t n, HandoverClock::time_point deadline) = 0;
  // Writes all of `data` before `deadline`.
  virtual HandoverIo write_all(std::string_view data, HandoverClock::time_point deadline) = 0;

 protected:
  ~HandoverChannel() = default;
};

// Shared between the server's threads, the `done` callbacks it hands out
// (which may outlive the server) and the server's owner.
struct HandoverDelivery {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::uint64_t current = 0;  // serial number of the hand-over being handled
  bool current_done = false;
  // Turns: a connection takes a ticket once its message is whole, and is
  // delivered when `serving` reaches it.
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
};

// Calls `deliver` with `handover` and a `done` that marks hand-over `serial`
// finished, then waits. True when `done` was called; false when the server
// stopped first or `deliver` threw.
bool deliver_and_wait(const std::shared_ptr<HandoverDelivery>& state,
                      const HandoverServer::Deliver& deliver, Handover handover,
                      std::uint64_t serial);

// The first copy's side of one connection: reads the message within
// `read_timeout` of the call, follows the exchange above (its HANDOVER_GO
// again within `read_timeout`), calls `taken`, waits for its turn and
// delivers. True when the hand-over was delivered and HANDOVER_DONE sent;
// false when the peer was dropped or gave up, or the server is stopping.
bool serve_handover_connection(HandoverChannel& channel,
                               const std::shared_ptr<HandoverDelivery>& state,
                               const HandoverServer::Deliver& deliver,
                               std::chrono::milliseconds read_timeout,
                               const std::function<void()>& taken);

enum class HandoverReply {
  Taken,     // HANDOVER_GO was sent: the hand-over is the first copy's now
  Refused,   // the first copy closed the connection, or ended, before taking it
  NoAnswer,  // `deadline` passed before the first copy took it
};

// The later copy's side: sends `message`, waits until `deadline` for
// HANDOVER_READY, answers HANDOVER_GO, then waits (up to `done_wait`) for
// HANDOVER_DONE. Once HANDOVER_GO has been sent the answer is Taken whatever
// follows, except for HANDOVER_NOT_TAKEN.
HandoverReply exchange_handover(HandoverChannel& channel, std::string_view message,
                                HandoverClock::time_point deadline,
                                std::chrono::milliseconds done_wait);

}  // namespace tovrelunka
