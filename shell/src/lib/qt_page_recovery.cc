/*
 * Feeds the engine's main-frame load changes, its load progress and the end of the page process
 * into PageRecovery, which makes every decision. Each call returns a RecoveryAnswer, and apply
 * carries it out. This object only runs the two timers, keeps the reload ticket and acts on the
 * page. Answers that run code later, such as a timer firing or a queued retry turn, go back
 * through recovery_ and then through apply again.
 */
#include "shell/src/lib/qt_page_recovery.h"

#include <QCoreApplication>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <chrono>

#include "test_events.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

// Both the started and stopped states map to Stopped. In practice started never arrives here,
// because loading_changed sends it to load_started instead. Any error domain not listed becomes
// Other.
LoadEnd load_end(const QWebEngineLoadingInfo& info) {
  LoadEnd end;
  end.url = to_std(info.url());
  end.error_page = info.isErrorPage();
  end.code = info.errorCode();
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      end.status = LoadEnd::Status::Succeeded;
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      end.status = LoadEnd::Status::Failed;
      break;
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      end.status = LoadEnd::Status::Stopped;
      break;
  }
  switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::NoErrorDomain:
      end.failure = LoadEnd::Failure::None;
      break;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
      end.failure = LoadEnd::Failure::HttpStatus;
      break;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
      end.failure = LoadEnd::Failure::Connection;
      break;
    case QWebEngineLoadingInfo::DnsErrorDomain:
      end.failure = LoadEnd::Failure::NameLookup;
      break;
    default:
      end.failure = LoadEnd::Failure::Other;
      break;
  }
  return end;
}

// A test build's event for a main-frame load (core/test_events.h).
void load_event(const std::string& window, const QWebEngineLoadingInfo& info) {
  // The default covers LoadStoppedStatus, which leaves the switch without changing it.
  const char* status = "stopped";
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      status = "started";
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      status = "ok";
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      status = "failed";
      break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      break;
  }
  test_event("load", {{"window", window},
                      {"status", status},
                      {"url", test_event_address(to_std(info.url()))},
                      {"error-page", info.isErrorPage() ? "1" : "0"},
                      {"code", std::to_string(info.errorCode())}});
}

}  // namespace

// Both timers are single-shot, and neither runs until an answer starts it. The load bound always
// waits SERVICE_LOAD_BOUND, while the reload's delay comes with each answer.
QtPageRecovery::QtPageRecovery(QWebEnginePage* page, QUrl start, std::string window_label)
    : QObject(page), page_(page), start_(std::move(start)), window_label_(std::move(window_label)) {
  load_bound_.setSingleShot(true);
  load_bound_.setInterval(SERVICE_LOAD_BOUND);
  connect(&load_bound_, &QTimer::timeout, this, [this] { apply(recovery_.load_bound_fired()); });
  reload_.setSingleShot(true);
  // Hands back the ticket saved from the most recent reload answer, so recovery can match this
  // firing to that answer.
  connect(&reload_, &QTimer::timeout, this,
          [this] { apply(recovery_.reload_timer_fired(reload_ticket_)); });
  connect(page, &QWebEnginePage::loadingChanged, this, &QtPageRecovery::loading_changed);
  connect(page, &QWebEnginePage::loadProgress, this,
          [this](int) { apply(recovery_.load_progressed()); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
            // A page process that ends while the application is shutting down is ignored, so no
            // reload is scheduled during exit.
            if (QCoreApplication::closingDown()) return;
            apply(recovery_.page_process_ended(std::chrono::steady_clock::now()));
          });
}

void QtPageRecovery::navigation(const QUrl& url) { apply(recovery_.navigation(to_std(url))); }

void QtPageRecovery::loading_changed(const QWebEngineLoadingInfo& info) {
  if (test_events_enabled()) load_event(window_label_, info);
  // Every status other than started, including stopped, counts as the end of a load.
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    apply(recovery_.load_started(to_std(info.url())));
  } else {
    apply(recovery_.load_ended(load_end(info)));
  }
}

// The parts of an answer run in a fixed order: the bound timer, stop, retry turn, retry page,
// reload, and last the start page. The timer change and the stop happen before any new content is
// loaded.
void QtPageRecovery::apply(const RecoveryAnswer& answer) {
  switch (answer.load_bound) {
    case BoundTimer::Keep:
      break;
    case BoundTimer::Start:
      load_bound_.start();
      break;
    case BoundTimer::Stop:
      load_bound_.stop();
      break;
  }
  if (answer.stop_loading) page_->triggerAction(QWebEnginePage::Stop);
  // The retry page waits until the engine has finished with the failed load.
  if (answer.retry_turn) {
    // A zero-delay single shot runs on the next event-loop turn, after the current engine callback
    // has returned. The ticket is copied into the lambda by value.
    QTimer::singleShot(0, this, [this, ticket = *answer.retry_turn] {
      apply(recovery_.retry_turn(ticket, std::chrono::steady_clock::now()));
    });
  }
  if (answer.retry_page_skipped && test_events_enabled()) {
    test_event("retry-page-skipped", {{"window", window_label_}});
  }
  if (answer.retry_page) {
    // The page has no origin of its own (no base address), so it can ask
    // for nothing.
    page_->setHtml(QString::fromStdString(*answer.retry_page));
    if (test_events_enabled()) {
      test_event("retry-page", {{"window", window_label_},
                                {"seconds", std::to_string(answer.retry_seconds)}});
    }
  }
  if (answer.reload) {
    if (test_events_enabled()) {
      test_event("page-process-ended",
                 {{"window", window_label_}, {"reload-ms", std::to_string(answer.reload->delay.count())}});
    }
    // Starting a QTimer that is already running restarts it, so a newer reload answer replaces a
    // pending one along with its ticket.
    reload_ticket_ = answer.reload->ticket;
    reload_.start(answer.reload->delay);
  }
  // The window goes back to the start address it was created with.
  if (answer.load_start_page) page_->setUrl(start_);
}

}  // namespace tovrelunka
