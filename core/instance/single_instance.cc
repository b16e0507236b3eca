// The guard's protocol, the same on every system, over the platform's gate,
// claim and endpoint (instance_platform.h). The exchange on one connection
// is handover_delivery.h's; each connection is served on a thread of its own.
#include "single_instance.h"

#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "environment.h"
#include "instance_platform.h"
#include "thread.h"

namespace tovrelunka {
namespace {

using Clock = HandoverClock;

// Between two attempts of a later copy whose connection the first copy
// closed (it is ending, or has no room for another connection just now).
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);

enum class Delivery { Taken, NoEndpoint, Dropped, NoAnswer };

// Sends one hand-over and follows the exchange. Called holding the gate,
// which is left once connected: the endpoint cannot be taken down between
// the decision and the connection.
Delivery hand_over(InstancePlatform& platform, std::string_view message, Clock::time_point deadline,
                   std::chrono::milliseconds done_wait) {
  auto reached = platform.connect(deadline);
  platform.leave_gate();
  switch (reached.how) {
    case InstanceReach::Connected:
      break;
    case InstanceReach::NoEndpoint:
      return Delivery::NoEndpoint;
    case InstanceReach::Gone:
      return Delivery::Dropped;
    case InstanceReach::NoAnswer:
      return Delivery::NoAnswer;
  }
  switch (exchange_handover(*reached.connection, message, deadline, done_wait)) {
    case HandoverReply::Taken:
      return Delivery::Taken;
    case HandoverReply::Refused:
      return Delivery::Dropped;
    case HandoverReply::NoAnswer:
      break;
  }
  return Delivery::NoAnswer;
}

}  // namespace

bool valid_instance_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

struct HandoverServer::Impl {
  std::unique_ptr<InstanceEndpoint> endpoint;
  std::chrono::milliseconds read_timeout{};
  std::thread thread;  // accepts connections
  Deliver deliver;     // set once by start(), before the thread

  // One accepted peer, served on a thread of its own. `connection` is closed
  // by that thread when it is done, under `connections_mutex`, so that the
  // accepting thread never drops a connection that is already closed.
  struct Connection {
    std::unique_ptr<InstanceConnection> connection;
    bool reading = true;  // its hand-over is not taken yet
    bool finished = false;
    std::thread thread;
  };
  std::mutex connections_mutex;
  std::list<Connection> connections;  // oldest first

  // What a pending `done` and the stopping destructor share. The state
  // outlives the server while a `done` callback still refers to it.
  std::shared_ptr<HandoverDelivery> shared = std::make_shared<HandoverDelivery>();

  void serve();
  void admit(std::unique_ptr<InstanceConnection> connection);
  void join_finished(bool all);
};

void HandoverServer::Impl::serve() {
  while (auto connection = endpoint->accept()) {
    join_finished(false);
    admit(std::move(connection));
  }
}

void HandoverServer::Impl::admit(std::unique_ptr<InstanceConnection> connection) {
  std::lock_guard lock(connections_mutex);
  if (connections.size() >= MAX_HANDOVER_CONNECTIONS) {
    // Make room by dropping the oldest peer whose hand-over is not taken
    // yet; if every one is, this one is closed and its later copy retries.
    auto oldest = connections.begin();
    while (oldest != connections.end() && !(oldest->reading && oldest->connection)) ++oldest;
    if (oldest == connections.end()) return;
    oldest->connection->drop();
    oldest->reading = false;
  }
  auto& entry = connections.emplace_back();
  entry.connection = std::move(connection);
  try {
    entry.thread = std::thread([this, &entry] {
      serve_handover_connection(*entry.connection, shared, deliver, read_timeout, [this, &entry] {
        std::lock_guard lock(connections_mutex);
        entry.reading = false;
      });
      entry.connection->linger(Clock::now() + read_timeout);
      std::lock_guard lock(connections_mutex);
      entry.connection.reset();
      entry.finished = true;
    });
  } catch (const std::system_error&) {
    connections.pop_back();  // closes it: the later copy tries again
  }
}

void HandoverServer::Impl::join_finished(bool all) {
  std::list<Connection> done;
  {
    std::lock_guard lock(connections_mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      auto next = std::next(it);
      if (all || it->finished) done.splice(done.end(), connections, it);
      it = next;
    }
  }
  for (auto& c : done)
    if (c.thread.joinable()) c.thread.join();
}

HandoverServer::HandoverServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void HandoverServer::start(Deliver deliver) {
  if (impl_->thread.joinable()) return;
  try {
    impl_->deliver = std::move(deliver);
    impl_->thread = std::thread([impl = impl_.get()] {
      name_this_thread("handover");
      impl->serve();
    });
  } catch (const std::system_error&) {
    // Nobody will ever serve the endpoint: close it, so that later copies
    // find no endpoint at once and run on their own instead of waiting.
    impl_->endpoint->stop_listening();
  }
}

const std::string& HandoverServer::endpoint() const { return impl_->endpoint->address(); }

HandoverServer::~HandoverServer() {
  if (!impl_) return;  // given up by release()
  {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->stopping = true;
    impl_->shared->changed.notify_all();
  }
  impl_->endpoint->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Connection threads see the stopped endpoint or `stopping` and end at once.
  impl_->join_finished(true);
  impl_->endpoint.reset();
}

namespace {

std::unique_ptr<HandoverServer> server_for(std::unique_ptr<InstanceEndpoint> endpoint,
                                           std::chrono::milliseconds read_timeout) {
  auto impl = std::make_unique<HandoverServer::Impl>();
  impl->endpoint = std::move(endpoint);
  impl->read_timeout = read_timeout;
  return std::make_unique<HandoverServer>(std::move(impl));
}

}  // namespace

#if !defined(_WIN32)
HandoverServer::Descriptors HandoverServer::release(std::unique_ptr<HandoverServer> server) {
  if (!server || server->impl_->thread.joinable()) return {};  // serving: not ours to give
  auto impl = std::move(server->impl_);
  return release_socket_endpoint(std::move(impl->endpoint));
}

Result<std::unique_ptr<HandoverServer>> HandoverServer::adopt(Descriptors descriptors,
                                                              const GuardOptions& options) {
  auto endpoint = adopt_socket_endpoint(std::move(descriptors));
  if (!endpoint) return std::unexpected(endpoint.error());
  return server_for(std::move(*endpoint), options.read_timeout);
}
#endif

void add_launch_context(Handover& handover) {
  handover.activation_token = environment_variable("XDG_ACTIVATION_TOKEN").value_or("");
  handover.startup_id = environment_variable("DESKTOP_STARTUP_ID").value_or("");
}

Result<GuardOutcome> claim_or_hand_over(std::string_view identifier, const Handover& handover,
                                        const GuardOptions& options) {
  if (!valid_instance_identifier(identifier))
    return fail("invalid application identifier \"" + std::string(identifier) + "\"");
  auto platform = open_instance_platform(identifier, options);
  if (!platform) return std::unexpected(platform.error());
  InstancePlatform& os = **platform;

  const auto deadline = Clock::now() + options.ack_timeout;
  std::string message;  // encoded only when another copy holds the claim
  std::vector<std::string> notes;
  for (;;) {
    if (auto entered = os.enter_gate(); !entered) return std::unexpected(entered.error());
    auto endpoint = os.claim();
    if (!endpoint) return std::unexpected(endpoint.error());
    if (*endpoint) {
      os.leave_gate();
      return GuardOutcome{
          InstanceRole::First, server_for(std::move(*endpoint), options.read_timeout), {}};
    }
    if (message.empty()) {
      Handover fitted = handover;
      notes = fit_handover(fitted);
      auto encoded = encode_handover(fitted);
      if (!encoded) return std::unexpected(encoded.error());
      message = std::move(*encoded);
    }
    switch (hand_over(os, message, deadline, options.ack_timeout)) {
      case Delivery::Taken:
        return GuardOutcome{InstanceRole::Later, nullptr, std::move(notes)};
      case Delivery::NoEndpoint:
        return GuardOutcome{InstanceRole::Independent, nullptr, std::move(notes)};
      case Delivery::NoAnswer:
        return GuardOutcome{InstanceRole::Unanswered, nullptr, std::move(notes)};
      case Delivery::Dropped:
        // The first copy closed without taking it: it is ending, or has no
        // room just now. Decide again, which may make this copy the first.
        break;
    }
    if (Clock::now() + RETRY_PAUSE >= deadline)
      return GuardOutcome{InstanceRole::Unanswered, nullptr, std::move(notes)};
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

}  // namespace tovrelunka
