// One running copy per user session. The first copy claims the application
// identifier and serves a hand-over endpoint; a later copy sends it its
// working directory and argument list, waits until the first copy has handled
// them and then ends. One implementation file per platform.
//
// The client path runs before any toolkit is loaded: it costs a handful of
// system calls and allocates little, so a later copy's whole life stays close
// to that of a program that only connects to a socket.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/handover_message.h"
#include "core/result.h"

namespace tovrelunka {

struct GuardOptions {
  // Folder for the claim and the endpoint. Empty: $XDG_RUNTIME_DIR when it is
  // an absolute, private folder of this user, else /tmp/tovrelunka-<uid>.
  // Whatever folder is used must be a real folder owned by this user with no
  // group or other permission bits; a missing one (other than
  // $XDG_RUNTIME_DIR) is created with mode 0700.
  // Not used on Windows, where the claim and the endpoint are named objects
  // of the logon session whose names hold the session id and the user's SID.
  std::string runtime_dir;
  // How long a later copy waits for the first copy to acknowledge; the first
  // copy may still be starting when the hand-over arrives.
  std::chrono::milliseconds ack_timeout{30000};
  // How long the first copy gives a peer to send its whole message.
  std::chrono::milliseconds read_timeout{5000};
};

enum class InstanceRole {
  First,        // holds the claim and the endpoint; start-up goes on
  Later,        // the hand-over was delivered and acknowledged: exit 0
  Independent,  // the claim is held but no endpoint answered: run without either
};

class HandoverServer;

struct GuardOutcome {
  InstanceRole role;
  std::unique_ptr<HandoverServer> server;  // set for First only
};

// Claims `identifier` (letters, digits, '.', '-' and '_') for this user's
// session, or hands `handover` to the copy that holds it. An error means
// neither could be done safely (unusable folder, invalid identifier, a
// hand-over over the size bound); the caller should report it and run as an
// independent copy.
Result<GuardOutcome> claim_or_hand_over(std::string_view identifier, const HandOver& handover,
                                        const GuardOptions& options = {});

// The hand-over this process would send: its whole argument list and its
// working directory (empty when it cannot be read or is not valid UTF-8).
HandOver handover_for_this_process(int argc, const char* const* argv);

// The first copy's endpoint. Created listening by claim_or_hand_over, so a
// later copy that arrives while the first is still starting waits in the
// listen backlog and is served once start() has been called.
class HandoverServer {
 public:
  // Called once per later copy, on the server's own thread, one at a time and
  // in arrival order. The later copy stays blocked until `done` is called
  // (from any thread, once; further calls do nothing); the next hand-over is
  // not read before that. A caller with a UI thread posts the work there and
  // calls `done` when it has finished.
  using Deliver = std::function<void(HandOver handover, std::function<void()> done)>;

  struct Impl;
  explicit HandoverServer(std::unique_ptr<Impl> impl);
  HandoverServer(const HandoverServer&) = delete;
  HandoverServer& operator=(const HandoverServer&) = delete;

  // Starts serving on a background thread. Peers that are not this user, send
  // a malformed, oversized or truncated message, or are too slow are dropped
  // without an acknowledgement; the server keeps serving. Only the first call
  // has an effect.
  void start(Deliver deliver);

  // The endpoint's address (a socket file on POSIX systems, a pipe name on
  // Windows).
  const std::string& endpoint() const;

  // Stops serving (a hand-over waiting for `done` is dropped unacknowledged),
  // removes the endpoint if it is still this copy's, and gives up the claim.
  // Must not be called from inside `deliver`.
  ~HandoverServer();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrelunka
