#include "shell/src/lib/web_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "config.h"

namespace tovrelunka {
WebWindow::WebWindow(const MainWindowSettings& s, QWebEngineProfile* profile,
                     std::function<void(const std::string&)> on_close_request)
    : label_(s.label), on_close_request_(std::move(on_close_request)) {
  setWindowTitle(QString::fromStdString(s.title));
  resize(static_cast<int>(s.width), static_cast<int>(s.height));
  if (s.min_width && s.min_height) {
    setMinimumSize(static_cast<int>(*s.min_width), static_cast<int>(*s.min_height));
  }
  if (s.max_width && s.max_height) {
    setMaximumSize(static_cast<int>(*s.max_width), static_cast<int>(*s.max_height));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Its context menu and zoom keys come from ViewControls (view_controls.h).
  auto* view = new QWebEngineView(this);
  view->setPage(new QWebEnginePage(profile, view));
  view_ = view;
  layout->addWidget(view_);
  // The page gets the keyboard focus with its window, and the first click
  // into a freshly shown window reaches the page instead of only focusing.
  setFocusProxy(view_);
  view_->setFocus();
  if (s.devtools) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F12), this);
    connect(shortcut, &QShortcut::activated, this, &WebWindow::open_devtools);
  }
}

void WebWindow::open_devtools() {
  if (!devtools_) {
    auto* tools = new QWebEngineView();
    tools->setAttribute(Qt::WA_DeleteOnClose);
    tools->setWindowTitle(windowTitle() + QStringLiteral(" - Developer Tools"));
    tools->resize(1000, 700);
    view_->page()->setDevToolsPage(tools->page());
    devtools_ = tools;
  }
  devtools_->show();
  devtools_->raise();
  devtools_->activateWindow();
}

void WebWindow::closeEvent(QCloseEvent* event) {
  // The program never cancels a close: it only learns of it.
  event->accept();
  if (on_close_request_) on_close_request_(label_);
}

}  // namespace tovrelunka
