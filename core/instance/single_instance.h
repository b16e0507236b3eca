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
#include <vector>

#include "handover_message.h"
#include "result.h"

namespace tovrelunka {

struct GuardOptions {
  // Folder for the claim and the endpoint. Empty: $XDG_RUNTIME_DIR when it is
  // an absolute, private folder of this user, else the folder
  // "tovrelunka-rizi-runtime" in this user's cache folder ($XDG_CACHE_HOME
  // when absolute, else $HOME/.cache, else the home folder of the user
  // database + "/.cache"), which no other user can create first.
  // Whatever folder is used must be a real folder owned by this user with no
  // group or other permission bits; a missing one (other than
  // $XDG_RUNTIME_DIR) is created with mode 0700.
  // Not used on Windows, where the claim and the endpoint are named objects
  // of the logon session whose names hold the session id and the user's SID.
  std::string runtime_dir;
  // How long a later copy waits for the first copy to take its hand-over;
  // the first copy may still be starting when the hand-over arrives. Once
  // taken, the later copy waits as long again for the first copy to finish.
  std::chrono::milliseconds ack_timeout{30000};
  // How long the first copy gives a peer to send its whole message, and
  // each later step of the exchange.
  std::chrono::milliseconds read_timeout{5000};
};

enum class InstanceRole {
  First,        // holds the claim and the endpoint; start-up goes on
  Later,        // the first copy took the hand-over: exit 0
  Independent,  // the claim is held but the holder has no endpoint: run without either
  Unanswered,   // the first copy did not take the hand-over in time: end without running
};

class HandoverServer;

struct GuardOutcome {
  InstanceRole role;
  std::unique_ptr<HandoverServer> server;  // set for First only
  // What was left out of the hand-over to fit its bounds (fit_handover),
  // one line each, for the caller to report.
  std::vector<std::string> notes;
};

// Claims `identifier` (letters, digits, '.', '-' and '_') for this user's
// session, or hands `handover` to the copy that holds it (what exceeds the
// message's bounds left out). An error means neither could be done safely
// (unusable folder, invalid identifier); the caller should report it and run
// as an independent copy.
//
// A later copy sends its hand-over and waits up to `ack_timeout` for the
// first copy to take it; a first copy that is ending meanwhile (it closes the
// connection) makes it decide again, so it may become the first copy itself.
// Independent only when the holder of the claim has no endpoint at all.
Result<GuardOutcome> claim_or_hand_over(std::string_view identifier, const Handover& handover,
                                        const GuardOptions& options = {});

// The hand-over this process would send: its whole argument list, its
// working directory (empty when it cannot be read or is not valid UTF-8) and
// its launch context (add_launch_context).
Handover handover_for_this_process(int argc, const char* const* argv);

// Adds what the desktop gave this launch to bring a window forward, read from
// the environment: XDG_ACTIVATION_TOKEN (Wayland) and DESKTOP_STARTUP_ID
// (X11 startup notification).
void add_launch_context(Handover& handover);

// The first copy's endpoint. Created listening by claim_or_hand_over, so a
// later copy that arrives while the first is still starting waits in the
// listen backlog and is served once start() has been called.
class HandoverServer {
 public:
  // Called once per later copy, on a thread of the server, one at a time and
  // in the order in which the messages arrived whole, and only for a later
  // copy that still waits. The later copy stays blocked until `done` is
  // called (from any thread, once; further calls do nothing); the next
  // hand-over is not delivered before that, though others are read
  // meanwhile. A caller with a UI thread posts the work there and calls
  // `done` when it has finished.
  using Deliver = std::function<void(Handover handover, std::function<void()> done)>;

  struct Impl;
  explicit HandoverServer(std::unique_ptr<Impl> impl);
  HandoverServer(const HandoverServer&) = delete;
  HandoverServer& operator=(const HandoverServer&) = delete;

  // Starts serving on background threads, each connection on its own.
  // Peers that are not this user, send a malformed, oversized or truncated
  // message, or are too slow are dropped without an acknowledgement; the
  // server keeps serving. Only the first call has an effect.
  void start(Deliver deliver);

  // The endpoint's address (a socket file on POSIX systems, a pipe name on
  // Windows).
  const std::string& endpoint() const;

#if !defined(_WIN32)
  // The endpoint as plain values, to pass it to code built apart from this
  // copy of the core (the window shell library): the claim's lock file and
  // the listening socket, both open descriptors, and the socket's path.
  struct Descriptors {
    int claim_fd = -1;
    int listener_fd = -1;
    std::string endpoint;
  };

  // Gives up the endpoint without taking it down: the descriptors are the
  // caller's now (they keep the claim and the endpoint alive). Only before
  // start().
  static Descriptors release(std::unique_ptr<HandoverServer> server);

  // Takes over an endpoint given up by release(), in this or another copy
  // of the core; the descriptors are this server's from the call on, also
  // when it fails (they are then closed). Fails when they are not the lock
  // file and the socket listening on `endpoint`.
  static Result<std::unique_ptr<HandoverServer>> adopt(Descriptors descriptors,
                                                       const GuardOptions& options = {});
#endif

  // Stops serving (a hand-over waiting for `done` is dropped unacknowledged),
  // removes the endpoint if it is still this copy's, and gives up the claim.
  // Must not be called from inside `deliver`.
  ~HandoverServer();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrelunka
