#include "shell/src/lib/page_full_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QShortcut>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWidget>

#include "page_policy.h"
#include "test_events.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {

PageFullScreen::PageFullScreen(QWidget* window, QWebEnginePage* page, std::string label)
    : QObject(window), window_(window), page_(page), label_(std::move(label)) {
  connect(page_, &QWebEnginePage::fullScreenRequested, this, &PageFullScreen::decide);
  // A page process that ends takes its full screen along.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
            if (QCoreApplication::closingDown() || !page_full_screen_) return;
            left();
          });
  // Escape leaves a page's full screen, as in a browser.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this,
          [this] { page_->triggerAction(QWebEnginePage::ExitFullScreen); });
  window_->installEventFilter(this);
}

void PageFullScreen::decide(QWebEngineFullScreenRequest request) {
  const std::string top_level = to_std(page_->url());
  const bool allowed = allow_fullscreen(
      request.toggleOn(), to_std(request.origin()), top_level);
  if (test_events_enabled()) {
    test_event("fullscreen", {{"window", label_},
                              {"on", request.toggleOn() ? "1" : "0"},
                              {"decision", allowed ? "accepted" : "rejected"}});
  }
  if (!allowed) {
    request.reject();
    return;
  }
  request.accept();
  if (request.toggleOn()) {
    if (!page_full_screen_) was_maximized_ = window_->isMaximized();
    page_full_screen_ = true;
    escape_->setEnabled(true);
    window_->showFullScreen();
  } else {
    left();
  }
}

void PageFullScreen::left() {
  page_full_screen_ = false;
  escape_->setEnabled(false);
  leave_window_full_screen();
}

void PageFullScreen::leave_window_full_screen() {
  if (!window_->isFullScreen()) return;
  if (was_maximized_) {
    window_->showMaximized();
  } else {
    window_->showNormal();
  }
}

bool PageFullScreen::eventFilter(QObject* watched, QEvent* event) {
  // The window left full screen by other means (the window manager): the
  // page leaves it too, so it does not go on believing it fills the screen.
  if (watched == window_ && event->type() == QEvent::WindowStateChange && page_full_screen_ &&
      !window_->isFullScreen()) {
    page_->triggerAction(QWebEnginePage::ExitFullScreen);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tovrelunka
