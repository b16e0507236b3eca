// The guard on Windows. Three named objects per user and logon session, all
// named after the application identifier, the session id and the user's SID
// and all with a security descriptor that lets only this user in:
//   <base>.claim  a mutex owned, for the first copy's whole life, by a thread
//                 of its own; the system gives it up when the process dies
//                 (abandoned), so a crash never blocks the next launch.
//   <base>.gate   a mutex held only while a copy decides its role and
//                 connects, and while the first copy sets its endpoint up or
//                 takes it down. A copy that finds the claim taken therefore
//                 always finds the endpoint, and a copy that finds no
//                 endpoint knows the holder really has none.
//   \\.\pipe\<base>  the endpoint, a named pipe. One instance always waits
//                 for the next copy, also while other copies are served.
// The hand-over message and the exchange on a connection are the same as on
// every system (handover_message.h, handover_delivery.h); each connection is
// served on a thread of its own.
#include <windows.h>
// These build on windows.h.
#include <sddl.h>
#include <shellapi.h>

#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "handover_delivery.h"
#include "single_instance.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD GATE_WAIT_MS = 2000;
// Between two attempts of a later copy whose connection the first copy
// closed (it is ending, or has no room for another connection just now).
constexpr DWORD RETRY_PAUSE_MS = 50;
constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }

 private:
  HANDLE h_ = nullptr;
};

std::string error_text(const std::string& what) {
  return what + ": " + windows_error_text(::GetLastError());
}

bool valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The user of `token` as a SID text ("S-1-5-21-...").
Result<std::wstring> token_user_sid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    return fail(error_text("cannot read the user of a process"));
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return fail(error_text("cannot read the user of a process"));
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

Result<std::wstring> process_user_sid(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw))
    return fail(error_text("cannot open a process's token"));
  Handle token(raw);
  return token_user_sid(token.get());
}

// A security descriptor that grants everything to one user and nothing to
// anyone else (protected: nothing is inherited).
class OwnerOnly {
 public:
  static Result<std::shared_ptr<OwnerOnly>> for_user(const std::wstring& sid) {
    auto self = std::make_shared<OwnerOnly>();
    std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &self->descriptor_, nullptr))
      return fail(error_text("cannot build a security descriptor"));
    self->attributes_ = {sizeof(SECURITY_ATTRIBUTES), self->descriptor_, FALSE};
    return self;
  }
  OwnerOnly() = default;
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  ~OwnerOnly() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Holds the gate mutex from construction to destruction (or release()), on
// the calling thread. A holder that keeps it longer than GATE_WAIT_MS is not
// waited for: the caller goes on without the gate.
class GateLock {
 public:
  GateLock(HANDLE gate) : gate_(gate) {
    DWORD r = ::WaitForSingleObject(gate, GATE_WAIT_MS);
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  ~GateLock() { release(); }
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;
  void release() {
    if (held_) ::ReleaseMutex(gate_);
    held_ = false;
  }

 private:
  HANDLE gate_;
  bool held_ = false;
};

// The claim mutex, owned by a thread of its own: a mutex belongs to the
// thread that took it, and the copy may end its guard on another thread
// than the one that claimed.
class Claim {
 public:
  // Answers a held claim, nothing when another copy holds it, or an error.
  static Result<std::unique_ptr<Claim>> try_take(const std::wstring& name,
                                                 SECURITY_ATTRIBUTES* security) {
    auto claim = std::make_unique<Claim>();
    claim->release_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!claim->release_) return fail(error_text("cannot create an event"));
    std::promise<Result<bool>> taken;
    auto answer = taken.get_future();
    HANDLE release = claim->release_.get();
    try {
      claim->thread_ = std::thread([&taken, name, security, release] {
        Handle mutex(::CreateMutexW(security, FALSE, name.c_str()));
        if (!mutex) {
          taken.set_value(fail(error_text("cannot open the claim")));
          return;
        }
        DWORD r = ::WaitForSingleObject(mutex.get(), 0);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
          taken.set_value(false);
          return;
        }
        taken.set_value(true);
        ::WaitForSingleObject(release, INFINITE);
        ::ReleaseMutex(mutex.get());
      });
    } catch (const std::system_error&) {
      return fail("cannot start the claim's thread");
    }
    auto held = answer.get();
    if (!held || !*held) {
      claim->thread_.join();
      if (!held) return std::unexpected(held.error());
      return std::unique_ptr<Claim>();
    }
    return claim;
  }
  Claim() = default;
  ~Claim() {
    ::SetEvent(release_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  Handle release_;
  std::thread thread_;
};

DWORD remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
}

using Io = HandoverIo;

// Waits for an overlapped call on `h`. A time-out or a signalled `stop`
// cancels the call (`stop` counts as Closed).
Io finish(HANDLE h, OVERLAPPED& ov, DWORD& n, Clock::time_point deadline, HANDLE stop) {
  HANDLE events[2] = {ov.hEvent, stop};
  DWORD r = ::WaitForMultipleObjects(stop ? 2 : 1, events, FALSE, remaining_ms(deadline));
  if (r != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &ov);
    ::GetOverlappedResult(h, &ov, &n, TRUE);
    return r == WAIT_TIMEOUT ? Io::TimedOut : Io::Closed;
  }
  return ::GetOverlappedResult(h, &ov, &n, FALSE) ? Io::Done : Io::Closed;
}

Io read_exact(HANDLE h, HANDLE event, char* out, std::size_t n, Clock::time_point deadline,
              HANDLE stop) {
  while (n > 0) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ::ResetEvent(event);
    DWORD want = n > PIPE_BUFFER_BYTES ? PIPE_BUFFER_BYTES : static_cast<DWORD>(n);
    if (!::ReadFile(h, out, want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
      return Io::Closed;
    DWORD got = 0;
    if (Io r = finish(h, ov, got, deadline, stop); r != Io::Done) return r;
    if (got == 0) return Io::Closed;
    out += got;
    n -= got;
  }
  return Io::Done;
}

Io write_all(HANDLE h, HANDLE event, std::string_view data, Clock::time_point deadline,
             HANDLE stop) {
  while (!data.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ::ResetEvent(event);
    DWORD want =
        data.size() > PIPE_BUFFER_BYTES ? PIPE_BUFFER_BYTES : static_cast<DWORD>(data.size());
    if (!::WriteFile(h, data.data(), want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
      return Io::Closed;
    DWORD put = 0;
    if (Io r = finish(h, ov, put, deadline, stop); r != Io::Done) return r;
    if (put == 0) return Io::Closed;
    data.remove_prefix(put);
  }
  return Io::Done;
}

Handle create_instance(const std::wstring& name, SECURITY_ATTRIBUTES* security, bool first) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  // The first instance must be ours: a pipe of that name made by someone
  // else makes the creation fail instead of joining theirs.
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return Handle(::CreateNamedPipeW(
      name.c_str(), open_mode,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, security));
}

// True when the process serving the pipe runs as `sid`: a pipe of the same
// name made by another user first never receives this user's hand-over.
bool server_is_user(HANDLE pipe, const std::wstring& sid) {
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &pid)) return false;
  if (pid == ::GetCurrentProcessId()) return true;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto user = process_user_sid(process.get());
  return user && *user == sid;
}

// A connected pipe instance as the exchange sees it. `stop`, when set, ends
// every wait (the connection is dropped or the server is stopping).
class PipeChannel final : public HandoverChannel {
 public:
  PipeChannel(HANDLE pipe, HANDLE event, HANDLE stop) : pipe_(pipe), event_(event), stop_(stop) {}
  Io read_exact(char* out, std::size_t n, Clock::time_point deadline) override {
    return tovrelunka::read_exact(pipe_, event_, out, n, deadline, stop_);
  }
  Io write_all(std::string_view data, Clock::time_point deadline) override {
    return tovrelunka::write_all(pipe_, event_, data, deadline, stop_);
  }

 private:
  HANDLE pipe_, event_, stop_;
};

enum class Delivery { Taken, NoEndpoint, Dropped, NoAnswer };

// Sends one hand-over and follows the exchange. Called holding the gate,
// which it releases once connected.
Delivery hand_over(const std::wstring& pipe_name, const std::wstring& sid,
                   const std::string& message, Clock::time_point deadline,
                   std::chrono::milliseconds done_wait, GateLock& gate) {
  Handle pipe;
  bool waited = false;
  for (;;) {
    pipe.reset(::CreateFileW(
        pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) break;
    DWORD error = ::GetLastError();
    if (error != ERROR_PIPE_BUSY) {
      gate.release();
      // Not there under the gate: the holder has no endpoint. Gone after a
      // wait: the first copy is ending, so decide again.
      return error == ERROR_FILE_NOT_FOUND && !waited ? Delivery::NoEndpoint : Delivery::Dropped;
    }
    // Every instance is taken: wait for one without keeping the gate.
    gate.release();
    waited = true;
    DWORD wait = remaining_ms(deadline);
    if (wait == 0) return Delivery::NoAnswer;
    if (!::WaitNamedPipeW(pipe_name.c_str(), wait) && ::GetLastError() == ERROR_SEM_TIMEOUT)
      return Delivery::NoAnswer;
  }
  gate.release();
  if (!server_is_user(pipe.get(), sid)) return Delivery::NoEndpoint;
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return Delivery::NoEndpoint;
  PipeChannel channel(pipe.get(), event.get(), nullptr);
  switch (exchange_handover(channel, message, deadline, done_wait)) {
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

struct HandoverServer::Impl {
  std::wstring pipe_name;
  std::string endpoint;
  std::chrono::milliseconds read_timeout{};
  std::shared_ptr<OwnerOnly> security;
  Handle gate;                   // the gate mutex (taken only briefly)
  std::unique_ptr<Claim> claim;  // held for the server's whole life
  Handle listening;              // the instance that waits for the next copy
  Handle stop;                   // set once to stop the accepting thread
  std::thread thread;            // accepts connections
  Deliver deliver;               // set once by start(), before the thread

  // One connected peer, served on a thread of its own. `cancel` (set to drop
  // the peer, or when the server stops) ends its waits.
  struct Connection {
    Handle pipe, cancel;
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
  void admit(Handle pipe);
  void serve_connection(Connection& entry);
  void join_finished(bool all);
};

void HandoverServer::Impl::serve() {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return;
  for (;;) {
    HANDLE conn = listening.get();
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ::ResetEvent(event.get());
    bool connected = ::ConnectNamedPipe(conn, &ov) != 0;
    DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
      connected = true;
    } else if (error == ERROR_IO_PENDING) {
      DWORD n = 0;
      connected = finish(conn, ov, n, Clock::time_point::max(), stop.get()) == Io::Done;
    }
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopping) return;
    }
    if (!connected) {
      // A peer that came and went before it was seen (ERROR_NO_DATA): wait
      // for the next. Any other failure is not retried at full speed.
      ::DisconnectNamedPipe(conn);
      if (error != ERROR_NO_DATA) ::Sleep(10);
      continue;
    }
    // Keep an instance waiting while this copy is served, so that a copy
    // arriving meanwhile finds the endpoint.
    Handle next = create_instance(pipe_name, security->attributes(), false);
    if (!next) {
      // Could not make another: this one stays the waiting instance.
      ::DisconnectNamedPipe(conn);
      ::Sleep(10);
      continue;
    }
    Handle served = std::exchange(listening, std::move(next));
    join_finished(false);
    admit(std::move(served));
  }
}

void HandoverServer::Impl::admit(Handle pipe) {
  std::lock_guard lock(connections_mutex);
  if (connections.size() >= MAX_HANDOVER_CONNECTIONS) {
    // Make room by dropping the oldest peer whose hand-over is not taken
    // yet; if every one is, this one is turned away and retries.
    auto oldest = connections.begin();
    while (oldest != connections.end() && !(oldest->reading && !oldest->finished)) ++oldest;
    if (oldest == connections.end()) {
      ::DisconnectNamedPipe(pipe.get());
      return;
    }
    ::SetEvent(oldest->cancel.get());
    oldest->reading = false;
  }
  Handle cancel(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancel) {
    ::DisconnectNamedPipe(pipe.get());
    return;
  }
  auto& entry = connections.emplace_back();
  entry.pipe = std::move(pipe);
  entry.cancel = std::move(cancel);
  try {
    entry.thread = std::thread([this, &entry] { serve_connection(entry); });
  } catch (const std::system_error&) {
    ::DisconnectNamedPipe(entry.pipe.get());
    connections.pop_back();
  }
}

void HandoverServer::Impl::serve_connection(Connection& entry) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (event) {
    PipeChannel channel(entry.pipe.get(), event.get(), entry.cancel.get());
    serve_handover_connection(channel, shared, deliver, read_timeout, [&] {
      std::lock_guard lock(connections_mutex);
      entry.reading = false;
    });
    // Disconnecting throws away what the peer has not read yet (the last
    // answer, HANDOVER_DONE or HANDOVER_NOT_TAKEN): wait until it has closed
    // its end.
    char rest;
    channel.read_exact(&rest, 1, Clock::now() + read_timeout);
  }
  ::DisconnectNamedPipe(entry.pipe.get());
  std::lock_guard lock(connections_mutex);
  entry.finished = true;
}

void HandoverServer::Impl::join_finished(bool all) {
  std::list<Connection> done;
  {
    std::lock_guard lock(connections_mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      auto next = std::next(it);
      if (all) ::SetEvent(it->cancel.get());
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
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
  } catch (const std::system_error&) {
    // Nobody will ever serve the endpoint: close it, so that later copies
    // find no endpoint at once and run on their own instead of waiting.
    GateLock gate(impl_->gate.get());
    impl_->listening.reset();
  }
}

const std::string& HandoverServer::endpoint() const { return impl_->endpoint; }

HandoverServer::~HandoverServer() {
  {
    std::lock_guard lock(impl_->shared->mutex);
    impl_->shared->stopping = true;
    impl_->shared->changed.notify_all();
  }
  ::SetEvent(impl_->stop.get());
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->join_finished(true);
  // Take the endpoint down under the gate: a copy that decides its role now
  // finds either a live endpoint or a free claim, never a claim without one.
  GateLock gate(impl_->gate.get());
  impl_->listening.reset();
  impl_->claim.reset();
}

Result<GuardOutcome> claim_or_hand_over(std::string_view identifier, const HandOver& handover,
                                        const GuardOptions& options) {
  if (!valid_identifier(identifier))
    return fail("invalid application identifier \"" + std::string(identifier) + "\"");
  auto sid = process_user_sid(::GetCurrentProcess());
  if (!sid) return std::unexpected(sid.error());
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
    return fail(error_text("cannot read the logon session"));
  auto security = OwnerOnly::for_user(*sid);
  if (!security) return std::unexpected(security.error());

  const std::wstring base = to_wide(identifier) + L"." + std::to_wstring(session) + L"." + *sid;
  auto impl = std::make_unique<HandoverServer::Impl>();
  impl->pipe_name = L"\\\\.\\pipe\\" + base;
  impl->endpoint = from_wide(impl->pipe_name);
  impl->read_timeout = options.read_timeout;
  impl->security = *security;
  impl->gate.reset(
      ::CreateMutexW((*security)->attributes(), FALSE, (L"Local\\" + base + L".gate").c_str()));
  if (!impl->gate) return fail(error_text("cannot open the gate"));
  const std::wstring claim_name = L"Local\\" + base + L".claim";

  const auto deadline = Clock::now() + options.ack_timeout;
  std::string message;  // encoded only when another copy holds the claim
  std::vector<std::string> notes;
  for (;;) {
    {
      GateLock gate(impl->gate.get());
      auto claim = Claim::try_take(claim_name, (*security)->attributes());
      if (!claim) return std::unexpected(claim.error());
      if (*claim) {
        impl->claim = std::move(*claim);
        impl->listening = create_instance(impl->pipe_name, (*security)->attributes(), true);
        if (!impl->listening) return fail(error_text("cannot create " + impl->endpoint));
        impl->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!impl->stop) return fail(error_text("cannot create an event"));
        return GuardOutcome{InstanceRole::First,
                            std::make_unique<HandoverServer>(std::move(impl)), {}};
      }
      if (message.empty()) {
        HandOver fitted = handover;
        notes = fit_handover(fitted);
        auto encoded = encode_handover(fitted);
        if (!encoded) return std::unexpected(encoded.error());
        message = std::move(*encoded);
      }
      switch (hand_over(impl->pipe_name, *sid, message, deadline, options.ack_timeout, gate)) {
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
    }
    if (remaining_ms(deadline) <= RETRY_PAUSE_MS)
      return GuardOutcome{InstanceRole::Unanswered, nullptr, std::move(notes)};
    ::Sleep(RETRY_PAUSE_MS);
  }
}

HandOver handover_for_this_process(int argc, const char* const* argv) {
  HandOver handover;
  // The wide command line carries every argument unchanged; the narrow
  // vector has passed through the ANSI code page.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) handover.args.push_back(from_wide(wide[i]));
    ::LocalFree(wide);
  } else {
    for (int i = 0; i < argc; ++i) handover.args.emplace_back(argv[i] ? argv[i] : "");
  }
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(n, L'\0');
  if (n != 0) {
    n = ::GetCurrentDirectoryW(n, cwd.data());
    cwd.resize(n);
    if (n != 0 && is_valid_utf16(cwd)) handover.working_directory = from_wide(cwd);
  }
  return handover;
}

}  // namespace tovrelunka
