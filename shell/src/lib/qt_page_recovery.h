// How a window recovers when its page cannot be shown (the load bound, the
// retry page, the reload after the page process ended), fed to its
// decisions in core/page/page_recovery.h. This side reports the engine's
// main-frame loads and the page process's end, runs the timers, and carries
// out the answers.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

#include "page_recovery.h"

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace tovrelunka {

class QtPageRecovery : public QObject {
 public:
  // Lives as long as `page` (its parent). `start` is where the window goes
  // back to after its page process ended; `window_label` names the window
  // in test events.
  QtPageRecovery(QWebEnginePage* page, QUrl start, std::string window_label);

  // A main-frame navigation to `url` goes ahead (the navigation policy let it).
  void navigation(const QUrl& url);

 private:
  void loading_changed(const QWebEngineLoadingInfo& info);
  void apply(const RecoveryAnswer& answer);

  QWebEnginePage* page_;
  QUrl start_;
  std::string window_label_;
  PageRecovery recovery_;
  QTimer load_bound_;
  QTimer reload_;
  std::uint64_t reload_ticket_ = 0;
};

}  // namespace tovrelunka
