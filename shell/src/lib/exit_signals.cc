#include "shell/src/lib/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace tovrelunka {
namespace {

constexpr int EXIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only writes a byte into this pipe, which is all a signal
// handler may safely do; the event loop reads it. One set of handlers per
// process, so the pipe is too.
int signal_pipe[2] = {-1, -1};

extern "C" void on_exit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signal_pipe[1], &byte, 1);  // a full pipe already has a wake-up in it
  errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buf[64];
    while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
    }
    if (on_signal_) on_signal_();
  });
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = true;
  for (int sig : EXIT_SIGNALS) {
    if (::sigaction(sig, &action, nullptr) != 0) installed_ = false;
  }
  // Threads that block these signals leave them to a thread that does not.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : EXIT_SIGNALS) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace tovrelunka
