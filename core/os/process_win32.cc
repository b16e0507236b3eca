// The process launcher on Windows. The program is found by the same lookup
// order as elsewhere (own folder, system folders, PATH) with ".exe" added to
// a bare name, and started with CreateProcessW and a command line quoted so
// that the child's standard argument parsing gives back exactly `args`.
// Both output streams go to overlapped pipes that one loop reads at the same
// time; the child inherits only its three standard handles.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "handle.h"
#include "process.h"
#include "wide_text.h"

namespace tovrelunka {
namespace {

std::string last_error_text() { return windows_error_text(::GetLastError()); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "C:\..." or "\\server\..." (UNC and device paths); a path relative to the
// working folder or to the current drive is not absolute.
bool is_absolute(std::string_view dir) {
  if (dir.size() >= 3 && dir[1] == ':' && is_separator(dir[2])) return true;
  return dir.size() >= 2 && is_separator(dir[0]) && is_separator(dir[1]);
}

bool is_file(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string folder_of(std::string path) {
  auto cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return {};
  if (cut == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, cut);
}

// Appends `arg` to `line` so that the usual parsing of a command line (the C
// runtime's and CommandLineToArgvW's) reads it back unchanged: quoted when it
// is empty or holds white space or a quote, with the backslashes before a
// quote doubled.
void append_quoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The read end of an output pipe, read with overlapped calls so that both
// streams and the time limit can be watched by one wait.
struct Stream {
  UniqueHandle pipe;
  UniqueHandle event;
  OVERLAPPED overlapped{};
  std::array<char, 65536> buffer;
  std::string* sink = nullptr;
  bool open = false;
  bool pending = false;
};

// A pipe with an overlapped, non-inherited read end for this process and an
// inheritable write end for the child. Anonymous pipes cannot be overlapped,
// so this is a named pipe with a name of its own.
Status make_output_pipe(Stream& stream, UniqueHandle& write_end) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\tovrelunka-output-" +
                      std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1));
  UniqueHandle read_end(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536,
      0, nullptr));
  if (!read_end) return fail(last_error_text());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle child_end(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!child_end) return fail(last_error_text());
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return fail(last_error_text());
  stream.pipe.reset(read_end.release());
  stream.event.reset(event.release());
  write_end.reset(child_end.release());
  stream.open = true;
  return {};
}

// Starts a read unless one is pending; a stream whose writer has gone is
// closed.
void start_read(Stream& s) {
  if (!s.open || s.pending) return;
  s.overlapped = OVERLAPPED{};
  s.overlapped.hEvent = s.event.get();
  ::ResetEvent(s.event.get());
  if (::ReadFile(s.pipe.get(), s.buffer.data(), static_cast<DWORD>(s.buffer.size()), nullptr,
                 &s.overlapped) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    s.pending = true;
  } else {
    s.open = false;  // broken pipe: the writer closed before we read
  }
}

// Takes a finished read's bytes; answers false while it is still pending.
bool finish_read(Stream& s) {
  DWORD n = 0;
  if (::GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, FALSE)) {
    s.pending = false;
    s.sink->append(s.buffer.data(), n);
    return true;
  }
  if (::GetLastError() == ERROR_IO_INCOMPLETE) return false;
  s.pending = false;
  s.open = false;  // end of the stream (broken pipe) or a failed read
  return true;
}

void cancel_read(Stream& s) {
  if (!s.pending) return;
  ::CancelIoEx(s.pipe.get(), &s.overlapped);
  DWORD n = 0;
  ::GetOverlappedResult(s.pipe.get(), &s.overlapped, &n, TRUE);
  s.pending = false;
  s.open = false;
}

DWORD remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
}

// The job objects of started programs that are still waited for, and
// whether the program is ending.
struct Jobs {
  std::mutex mutex;
  std::set<HANDLE> live;
  bool ending = false;
};

Jobs& jobs() {
  static Jobs* j = new Jobs;  // never destroyed: openers may outlive main()
  return *j;
}

// Keeps `job` in the list while it lives; ends it at once if the program is
// ending already.
class JobEntry {
 public:
  explicit JobEntry(HANDLE job) : job_(job) {
    std::lock_guard lock(jobs().mutex);
    jobs().live.insert(job_);
    if (jobs().ending) ::TerminateJobObject(job_, 1);
  }
  ~JobEntry() {
    std::lock_guard lock(jobs().mutex);
    jobs().live.erase(job_);
  }
  JobEntry(const JobEntry&) = delete;
  JobEntry& operator=(const JobEntry&) = delete;

 private:
  HANDLE job_;
};

}  // namespace

std::string os_error_text(int errnum) { return windows_error_text(static_cast<DWORD>(errnum)); }

// Windows has no signals; a child always ends with an exit code.
std::string signal_name(int) { return {}; }

std::vector<std::string> default_system_dirs() {
  std::vector<std::string> dirs;
  wchar_t buffer[MAX_PATH + 1];
  UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) dirs.push_back(from_wide({buffer, n}));
  n = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (n > 0 && n <= MAX_PATH) dirs.push_back(from_wide({buffer, n}));
  return dirs;
}

std::string running_program_dir() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  return folder_of(from_wide(path));
}

Result<std::string> find_executable(std::string_view name, const ProcessOptions& options) {
  if (name.empty()) return fail(PROGRAM_NOT_FOUND);
  std::string file(name);
  // The suffix is added when the file name part has none.
  auto base = file.find_last_of("\\/:");
  std::string_view last = std::string_view(file).substr(base == std::string::npos ? 0 : base + 1);
  if (last.find('.') == std::string_view::npos) file += ".exe";
  if (file.find_first_of("\\/:") != std::string::npos) {
    if (is_file(file)) return file;
    return fail(PROGRAM_NOT_FOUND);
  }

  for (const auto& dir : program_search_folders(options, ';', true)) {
    // An empty or relative folder would mean the working folder: never
    // start a program from there by a bare name.
    if (!is_absolute(dir)) continue;
    std::string candidate = is_separator(dir.back()) ? dir + file : dir + "\\" + file;
    if (is_file(candidate)) return candidate;
  }
  return fail(PROGRAM_NOT_FOUND);
}

void end_process_groups() {
  std::lock_guard lock(jobs().mutex);
  jobs().ending = true;
  for (HANDLE job : jobs().live) ::TerminateJobObject(job, 1);
}

bool process_groups_ended() {
  std::lock_guard lock(jobs().mutex);
  return jobs().ending;
}

Result<ProcessResult> run_process(std::string_view name, const std::vector<std::string>& args,
                                  const ProcessOptions& options) {
  auto path = find_executable(name, options);
  if (!path) return std::unexpected(path.error());

  std::wstring command_line;
  append_quoted(command_line, to_wide(name));
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos)
      return fail("an argument holds a NUL character, which a command line cannot carry");
    command_line += L' ';
    append_quoted(command_line, to_wide(arg));
  }

  ProcessResult result;
  Stream out, err;
  out.sink = &result.stdout_bytes;
  err.sink = &result.stderr_bytes;
  UniqueHandle out_write, err_write;
  if (auto s = make_output_pipe(out, out_write); !s) return std::unexpected(s.error());
  if (auto s = make_output_pipe(err, err_write); !s) return std::unexpected(s.error());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle in_read(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in_read) return fail(last_error_text());

  // Only these three handles go to the child, even when another thread
  // starts a program with inheritable handles of its own at the same moment.
  HANDLE inherited[3] = {in_read.get(), out_write.get(), err_write.get()};
  SIZE_T attribute_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::vector<char> attribute_buffer(attribute_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size))
    return fail(last_error_text());
  bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            inherited, sizeof inherited, nullptr, nullptr);
  if (!listed) {
    auto error = last_error_text();
    ::DeleteProcThreadAttributeList(attributes);
    return fail(error);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;
  // A job object of its own holds the child and whatever it starts, so that
  // the time limit and the program's end reach all of them. Closing the job
  // does not end them: what an opener leaves running in time (a browser)
  // stays.
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) {
    auto error = last_error_text();
    ::DeleteProcThreadAttributeList(attributes);
    return fail(error);
  }
  PROCESS_INFORMATION info{};
  const std::wstring application = to_wide(*path);
  // The child starts suspended until it is in its job, so that nothing it
  // starts can escape the job. EXTENDED_STARTUPINFO_PRESENT only says how
  // the start-up data is laid out.
  BOOL started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr,
                                  nullptr, &startup.StartupInfo, &info);
  DWORD start_error = started ? ERROR_SUCCESS : ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!started) return fail(windows_error_text(start_error));
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    auto error = last_error_text();
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return fail(error);
  }
  JobEntry listed_job(job.get());
  ::ResumeThread(thread.get());
  thread.reset();

  // Only the child keeps the write ends, so that the streams end when it
  // (and whatever inherited them) has finished writing.
  out_write.reset();
  err_write.reset();
  in_read.reset();

  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  bool timed_out = false;
  Stream* streams[2] = {&out, &err};
  for (;;) {
    HANDLE events[2];
    Stream* waiting[2];
    DWORD count = 0;
    for (Stream* s : streams) {
      start_read(*s);
      if (s->open) {
        events[count] = s->event.get();
        waiting[count++] = s;
      }
    }
    if (count == 0) break;
    DWORD wait = ::WaitForMultipleObjects(count, events, FALSE, remaining_ms(deadline));
    if (wait == WAIT_TIMEOUT) {
      timed_out = true;
      break;
    }
    if (wait >= WAIT_OBJECT_0 + count) break;  // cannot watch the pipes: go on to the wait
    for (DWORD i = 0; i < count; ++i) finish_read(*waiting[i]);
  }
  cancel_read(out);
  cancel_read(err);

  if (!timed_out) {
    DWORD wait = ::WaitForSingleObject(process.get(), remaining_ms(deadline));
    if (wait == WAIT_FAILED) return fail(last_error_text());
    timed_out = wait == WAIT_TIMEOUT;
  }
  if (timed_out) {
    ::TerminateJobObject(job.get(), 1);  // the child and everything it started
    ::WaitForSingleObject(process.get(), INFINITE);
    result.end = ProcessEnd::kTimedOut;
    return result;
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return fail(last_error_text());
  result.end = ProcessEnd::kExited;
  result.exit_code = code;
  return result;
}

}  // namespace tovrelunka
