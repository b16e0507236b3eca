// What the single-instance guard needs from the operating system, for one
// application identifier in this user's session: a gate, a claim and an
// endpoint with connections. The protocol over them (claim, hand over, wait
// for the first copy's done, decide again when it vanished) is written once
// in single_instance.cc; single_instance_posix.cc and single_instance_win32.cc
// implement this interface and nothing else.
//
// The gate is held only while a copy decides its role and connects, and
// while a first copy sets its endpoint up or takes it down. A copy that finds
// the claim taken therefore always finds the endpoint listening (a quick
// double launch never gives two copies), and a copy that finds no endpoint
// knows the holder really has none.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "handover_delivery.h"
#include "result.h"
#include "single_instance.h"

namespace tovrelunka {

// One connected end of the endpoint, with reads and writes bounded by a
// deadline (HandoverChannel). Closed when destroyed.
class InstanceConnection : public HandoverChannel {
 public:
  virtual ~InstanceConnection() = default;
  // Drops the peer, from another thread than the one using the connection:
  // the peer sees the connection end, and this end's waits end (Closed).
  virtual void drop() = 0;
  // Before closing: gives the peer until `deadline` to read what was written
  // last, where closing would throw unread data away.
  virtual void linger(HandoverClock::time_point deadline) = 0;
};

// The first copy's claim and its listening endpoint, held together for its
// whole life. Destroying it takes the endpoint down under the gate and gives
// up the claim, so that a copy deciding its role meanwhile finds either a
// live endpoint or a free claim, never a claim without one.
class InstanceEndpoint {
 public:
  virtual ~InstanceEndpoint() = default;
  // The endpoint's address (a socket file, a pipe name).
  virtual const std::string& address() const = 0;
  // Waits for the next peer of this user and answers its connection; peers
  // of another user are turned away here. Nothing once stop() was called.
  virtual std::unique_ptr<InstanceConnection> accept() = 0;
  // Ends accept() and every wait of the connections it gave out; callable
  // from any thread.
  virtual void stop() = 0;
  // Stops listening but keeps the claim: later copies find no endpoint and
  // run on their own instead of waiting for a server that never comes.
  virtual void stop_listening() = 0;
};

// How a later copy's attempt to reach the holder of the claim ended.
enum class InstanceReach {
  Connected,   // the connection is set
  NoEndpoint,  // the holder serves no endpoint (or one of another user)
  Gone,        // the endpoint went away while waiting for it: decide again
  NoAnswer,    // the endpoint had no room for a connection before the deadline
};

struct InstanceReached {
  InstanceReach how;
  std::unique_ptr<InstanceConnection> connection;  // set for Connected only
};

class InstancePlatform {
 public:
  virtual ~InstancePlatform() = default;
  // Takes the gate, waiting a bounded time for a copy that is setting its
  // endpoint up or taking it down. A holder that keeps it longer (stopped) is
  // not waited for: the caller goes on without the gate. An error means the
  // gate cannot be used at all.
  virtual Status enter_gate() = 0;
  // Gives the gate up, if it is held.
  virtual void leave_gate() = 0;
  // Under the gate: takes the claim and sets the endpoint up, listening.
  // Nothing when another copy holds the claim.
  virtual Result<std::unique_ptr<InstanceEndpoint>> claim() = 0;
  // Under the gate: connects to the endpoint of the claim's holder. Leaves
  // the gate once connected, or before waiting for room at a busy endpoint.
  virtual InstanceReached connect(HandoverClock::time_point deadline) = 0;
};

// True for a usable application identifier: letters, digits, '.', '-' and
// '_', not starting with '.', at most 128 characters.
bool valid_instance_identifier(std::string_view identifier);

// This system's platform for `identifier` (valid) in this user's session.
// An error when the folder or the user's identity cannot be used safely.
Result<std::unique_ptr<InstancePlatform>> open_instance_platform(std::string_view identifier,
                                                                 const GuardOptions& options);

#if !defined(_WIN32)
// The endpoint as plain descriptors (HandoverServer::release, ::adopt).
HandoverServer::Descriptors release_socket_endpoint(std::unique_ptr<InstanceEndpoint> endpoint);
Result<std::unique_ptr<InstanceEndpoint>> adopt_socket_endpoint(
    HandoverServer::Descriptors descriptors);
#endif

}  // namespace tovrelunka
