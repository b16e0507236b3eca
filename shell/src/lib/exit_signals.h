// The end a desktop gives a program (logout, shutdown, a terminal's Ctrl+C or
// hang-up): SIGTERM, SIGINT and SIGHUP are carried to the event loop and end
// the program the orderly way, so that the web profile writes out what it
// holds (the cookies of a recent sign-in among it).
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tovrelunka {

class ExitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; `on_signal` runs on this object's thread, once
  // per signal received. Install it once the web engine has started: the
  // engine resets these signals to their default actions as it starts.
  // The handlers stay installed for the rest of the process's life: a
  // further signal during the orderly end is not acted on.
  ExitSignals(std::function<void()> on_signal, QObject* parent);
  // False when the handlers could not be installed (the signals then keep
  // their default actions).
  bool installed() const { return installed_; }

 private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace tovrelunka
