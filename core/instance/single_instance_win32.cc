// The guard's platform on Windows (instance_platform.h). Three named objects
// per user and logon session, all named after the application identifier, the
// session id and the user's SID and all with a security descriptor that lets
// only this user in:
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
#include <windows.h>
// These build on windows.h.
#include <sddl.h>
#include <shellapi.h>

#include <future>
#include <thread>
#include <utility>

#include "handle.h"
#include "instance_platform.h"
#include "single_instance.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD GATE_WAIT_MS = 2000;
constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;

std::string error_text(const std::string& what) {
  return what + ": " + windows_error_text(::GetLastError());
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
  UniqueHandle token(raw);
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

// Holds the gate mutex from enter() (or construction) to release() or
// destruction, on the calling thread. A holder that keeps it longer than
// GATE_WAIT_MS is not waited for: the caller goes on without the gate.
class GateLock {
 public:
  GateLock() = default;
  explicit GateLock(HANDLE gate) { enter(gate); }
  ~GateLock() { release(); }
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;
  void enter(HANDLE gate) {
    release();
    gate_ = gate;
    DWORD r = ::WaitForSingleObject(gate, GATE_WAIT_MS);
    held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  void release() {
    if (held_) ::ReleaseMutex(gate_);
    held_ = false;
  }

 private:
  HANDLE gate_ = nullptr;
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
        UniqueHandle mutex(::CreateMutexW(security, FALSE, name.c_str()));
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
  UniqueHandle release_;
  std::thread thread_;
};

DWORD remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
}

using Io = HandoverIo;

// Events that end a connection's waits: `cancel` drops this one connection,
// `stop` is set when the endpoint stops. Either may be absent.
struct Stops {
  HANDLE cancel = nullptr;
  HANDLE stop = nullptr;
};

// Waits for an overlapped call on `h`. A time-out or a signalled stop event
// cancels the call (a stop event counts as Closed).
Io finish(HANDLE h, OVERLAPPED& ov, DWORD& n, Clock::time_point deadline, Stops stops) {
  HANDLE events[3] = {ov.hEvent};
  DWORD count = 1;
  for (HANDLE e : {stops.cancel, stops.stop})
    if (e != nullptr) events[count++] = e;
  DWORD r = ::WaitForMultipleObjects(count, events, FALSE, remaining_ms(deadline));
  if (r != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &ov);
    ::GetOverlappedResult(h, &ov, &n, TRUE);
    return r == WAIT_TIMEOUT ? Io::TimedOut : Io::Closed;
  }
  return ::GetOverlappedResult(h, &ov, &n, FALSE) ? Io::Done : Io::Closed;
}

Io read_exact(HANDLE h, HANDLE event, char* out, std::size_t n, Clock::time_point deadline,
              Stops stops) {
  while (n > 0) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ::ResetEvent(event);
    DWORD want = n > PIPE_BUFFER_BYTES ? PIPE_BUFFER_BYTES : static_cast<DWORD>(n);
    if (!::ReadFile(h, out, want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
      return Io::Closed;
    DWORD got = 0;
    if (Io r = finish(h, ov, got, deadline, stops); r != Io::Done) return r;
    if (got == 0) return Io::Closed;
    out += got;
    n -= got;
  }
  return Io::Done;
}

Io write_all(HANDLE h, HANDLE event, std::string_view data, Clock::time_point deadline,
             Stops stops) {
  while (!data.empty()) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ::ResetEvent(event);
    DWORD want =
        data.size() > PIPE_BUFFER_BYTES ? PIPE_BUFFER_BYTES : static_cast<DWORD>(data.size());
    if (!::WriteFile(h, data.data(), want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
      return Io::Closed;
    DWORD put = 0;
    if (Io r = finish(h, ov, put, deadline, stops); r != Io::Done) return r;
    if (put == 0) return Io::Closed;
    data.remove_prefix(put);
  }
  return Io::Done;
}

UniqueHandle create_instance(const std::wstring& name, SECURITY_ATTRIBUTES* security, bool first) {
  DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  // The first instance must be ours: a pipe of that name made by someone
  // else makes the creation fail instead of joining theirs.
  if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return UniqueHandle(::CreateNamedPipeW(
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
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  auto user = process_user_sid(process.get());
  return user && *user == sid;
}

// A connected pipe instance. The first copy's side disconnects it when
// destroyed; `stops` end its waits.
class PipeConnection final : public InstanceConnection {
 public:
  PipeConnection(UniqueHandle pipe, UniqueHandle event, UniqueHandle cancel, HANDLE stop,
                 bool served)
      : pipe_(std::move(pipe)),
        event_(std::move(event)),
        cancel_(std::move(cancel)),
        stops_{cancel_.get(), stop},
        served_(served) {}
  ~PipeConnection() override {
    if (served_) ::DisconnectNamedPipe(pipe_.get());
  }
  Io read_exact(char* out, std::size_t n, Clock::time_point deadline) override {
    return tovrelunka::read_exact(pipe_.get(), event_.get(), out, n, deadline, stops_);
  }
  Io write_all(std::string_view data, Clock::time_point deadline) override {
    return tovrelunka::write_all(pipe_.get(), event_.get(), data, deadline, stops_);
  }
  void drop() override {
    if (cancel_) ::SetEvent(cancel_.get());
  }
  // Disconnecting throws away what the peer has not read yet (the last
  // answer, HANDOVER_DONE or HANDOVER_NOT_TAKEN): wait until it has closed
  // its end.
  void linger(Clock::time_point deadline) override {
    char rest;
    read_exact(&rest, 1, deadline);
  }

 private:
  UniqueHandle pipe_, event_, cancel_;
  Stops stops_;
  bool served_;
};

class PipeEndpoint final : public InstanceEndpoint {
 public:
  std::wstring pipe_name;
  std::string endpoint;
  std::shared_ptr<OwnerOnly> security;
  std::shared_ptr<UniqueHandle> gate;  // the gate mutex (taken only briefly)
  std::unique_ptr<Claim> claim;        // held for the endpoint's whole life
  UniqueHandle listening;              // the instance that waits for the next copy
  UniqueHandle stop_event;             // set once to stop every wait
  UniqueHandle accept_event;

  const std::string& address() const override { return endpoint; }

  std::unique_ptr<InstanceConnection> accept() override {
    if (!accept_event) accept_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!accept_event) return nullptr;
    for (;;) {
      HANDLE conn = listening.get();
      OVERLAPPED ov{};
      ov.hEvent = accept_event.get();
      ::ResetEvent(accept_event.get());
      bool connected = ::ConnectNamedPipe(conn, &ov) != 0;
      DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        DWORD n = 0;
        connected = finish(conn, ov, n, Clock::time_point::max(), {nullptr, stop_event.get()}) ==
                    Io::Done;
      }
      if (::WaitForSingleObject(stop_event.get(), 0) == WAIT_OBJECT_0) return nullptr;
      if (!connected) {
        // A peer that came and went before it was seen (ERROR_NO_DATA): wait
        // for the next. Any other failure is not retried at full speed.
        ::DisconnectNamedPipe(conn);
        if (error != ERROR_NO_DATA) ::Sleep(10);
        continue;
      }
      // Keep an instance waiting while this copy is served, so that a copy
      // arriving meanwhile finds the endpoint.
      UniqueHandle next = create_instance(pipe_name, security->attributes(), false);
      if (!next) {
        // Could not make another: this one stays the waiting instance.
        ::DisconnectNamedPipe(conn);
        ::Sleep(10);
        continue;
      }
      UniqueHandle served = std::exchange(listening, std::move(next));
      UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      UniqueHandle cancel(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!event || !cancel) {
        ::DisconnectNamedPipe(served.get());
        continue;
      }
      return std::make_unique<PipeConnection>(std::move(served), std::move(event),
                                              std::move(cancel), stop_event.get(), true);
    }
  }

  void stop() override { ::SetEvent(stop_event.get()); }

  void stop_listening() override {
    GateLock held(gate->get());
    listening.reset();
  }

  ~PipeEndpoint() override {
    // Take the endpoint down under the gate.
    GateLock held(gate->get());
    listening.reset();
    claim.reset();
  }
};

class PipePlatform final : public InstancePlatform {
 public:
  std::wstring pipe_name, claim_name, sid;
  std::shared_ptr<OwnerOnly> security;
  std::shared_ptr<UniqueHandle> gate_mutex;
  GateLock gate;

  Status enter_gate() override {
    gate.enter(gate_mutex->get());
    return {};
  }

  void leave_gate() override { gate.release(); }

  Result<std::unique_ptr<InstanceEndpoint>> claim() override {
    auto claim = Claim::try_take(claim_name, security->attributes());
    if (!claim) return std::unexpected(claim.error());
    if (!*claim) return nullptr;
    auto endpoint = std::make_unique<PipeEndpoint>();
    endpoint->pipe_name = pipe_name;
    endpoint->endpoint = from_wide(pipe_name);
    endpoint->security = security;
    endpoint->gate = gate_mutex;
    endpoint->claim = std::move(*claim);
    endpoint->listening = create_instance(pipe_name, security->attributes(), true);
    if (!endpoint->listening) return fail(error_text("cannot create " + endpoint->endpoint));
    endpoint->stop_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!endpoint->stop_event) return fail(error_text("cannot create an event"));
    return endpoint;
  }

  InstanceReached connect(Clock::time_point deadline) override {
    UniqueHandle pipe;
    bool waited = false;
    for (;;) {
      pipe.reset(::CreateFileW(
          pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      if (pipe) break;
      DWORD error = ::GetLastError();
      leave_gate();
      if (error != ERROR_PIPE_BUSY) {
        // Not there under the gate: the holder has no endpoint. Gone after a
        // wait: the first copy is ending, so decide again.
        return {error == ERROR_FILE_NOT_FOUND && !waited ? InstanceReach::NoEndpoint
                                                         : InstanceReach::Gone,
                nullptr};
      }
      // Every instance is taken: wait for one without keeping the gate.
      waited = true;
      DWORD wait = remaining_ms(deadline);
      if (wait == 0) return {InstanceReach::NoAnswer, nullptr};
      if (!::WaitNamedPipeW(pipe_name.c_str(), wait) && ::GetLastError() == ERROR_SEM_TIMEOUT)
        return {InstanceReach::NoAnswer, nullptr};
    }
    leave_gate();
    if (!server_is_user(pipe.get(), sid)) return {InstanceReach::NoEndpoint, nullptr};
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return {InstanceReach::NoEndpoint, nullptr};
    return {InstanceReach::Connected,
            std::make_unique<PipeConnection>(std::move(pipe), std::move(event), UniqueHandle(),
                                             nullptr, false)};
  }
};

}  // namespace

Result<std::unique_ptr<InstancePlatform>> open_instance_platform(std::string_view identifier,
                                                                 const GuardOptions&) {
  auto sid = process_user_sid(::GetCurrentProcess());
  if (!sid) return std::unexpected(sid.error());
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
    return fail(error_text("cannot read the logon session"));
  auto security = OwnerOnly::for_user(*sid);
  if (!security) return std::unexpected(security.error());

  const std::wstring base = to_wide(identifier) + L"." + std::to_wstring(session) + L"." + *sid;
  auto platform = std::make_unique<PipePlatform>();
  platform->pipe_name = L"\\\\.\\pipe\\" + base;
  platform->claim_name = L"Local\\" + base + L".claim";
  platform->sid = *sid;
  platform->security = *security;
  platform->gate_mutex = std::make_shared<UniqueHandle>(
      ::CreateMutexW((*security)->attributes(), FALSE, (L"Local\\" + base + L".gate").c_str()));
  if (!*platform->gate_mutex) return fail(error_text("cannot open the gate"));
  return platform;
}

Handover handover_for_this_process(int argc, const char* const* argv) {
  Handover handover;
  add_launch_context(handover);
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
