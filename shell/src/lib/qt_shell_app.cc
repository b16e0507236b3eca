#include "shell/src/lib/qt_shell_app.h"

#include "shell/src/lib/engine_permissions.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>

#include "app_lifecycle.h"
#include "asset_store.h"
#include "deep_link_router.h"
#include "shell/src/lib/app_scheme.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/qt_start_forward.h"
#include "shell/src/lib/window_activation.h"
#include "test_events.h"

namespace tovrelunka {

std::string QtWindow::label() const { return window_->label(); }

Result<bool> QtWindow::is_visible() { return !window_->isHidden(); }

Status QtWindow::show() {
  // A window hidden while minimized has no taskbar entry left to restore it
  // from, so showing it again brings it back as a normal window.
  if (window_->isHidden() && window_->isMinimized()) {
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  }
  window_->show();
  return {};
}

Status QtWindow::hide() {
  window_->hide();
  return {};
}

Status QtWindow::unminimize() {
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  return {};
}

Status QtWindow::set_focus(const Activation& activation) {
  // A hand-over activates with its token and then routes its link, which
  // focuses again without one: that second request would ask the desktop
  // for attention a moment after the window was granted the focus.
  if (activation.token.empty() && token_activation_.isValid() && token_activation_.elapsed() < 2000) {
    window_->raise();
    return {};
  }
  const QString via = activate_window(window_, activation);
  if (via == QLatin1String("token") || via == QLatin1String("own-token")) token_activation_.start();
  if (test_events_enabled())
    test_event("activation", {{"window", window_->label()}, {"via", via.toStdString()}});
  return {};
}

Status QtWindow::navigate(std::string_view url) {
  QUrl target(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  // The error text never holds the address: it may carry a sign-in token.
  if (!target.isValid()) return fail("the address is not valid");
  // A sign-in link's redeem address is watched until the service answers it.
  if (is_redeem_url(url)) sign_in_link_arriving(window_->view()->page(), target);
  window_->view()->setUrl(target);
  return {};
}

QtShellApp::QtShellApp(const ShellConfig& config, const AssetStore& assets) : config_(config) {
  // A persistent profile of our own: cookies (the service's sign-in) survive
  // a restart, including session cookies, so a sign-in is never lost.
  profile_ = new QWebEngineProfile(QStringLiteral("default"), this);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  // Every permission request is decided afresh: the profile keeps no answer.
  remember_no_permissions(profile_);
  profile_->installUrlSchemeHandler(APP_ORIGIN_SCHEME, new AppSchemeHandler(assets, this));
}

QtShellApp::~QtShellApp() { delete_windows(); }

void QtShellApp::delete_windows() {
  // Deleting a window removes it from the map (see create_windows), so the
  // map is emptied before any window goes. The pages go before the profile.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, entry] : windows) delete entry.first;
}

void QtShellApp::create_windows() {
  for (const auto& settings : config_.windows) {
    if (!settings.create) continue;
    // The User-Agent is a property of the profile in this engine; the one
    // window's setting is applied there.
    profile_->setHttpUserAgent(QString::fromStdString(settings.user_agent));
    auto* window = new WebWindow(settings, profile_, [this](const std::string& label) {
      handle_window_event(*this, label, WindowEventKind::CloseRequested);
    });
    windows_[settings.label] = {window, std::make_unique<QtWindow>(window)};
    if (on_window_created) on_window_created(window, settings);
    connect(window, &QObject::destroyed, this,
            [this, label = settings.label] { forget_window(label); });
    // The app path resolves against the program's own origin.
    auto* page = window->view()->page();
    const QUrl first = start_address(settings.url);
    page->setBackgroundColor(page_backdrop(first));
    connect(page, &QWebEnginePage::urlChanged, page,
            [page](const QUrl& url) { page->setBackgroundColor(page_backdrop(url)); });
    forward_start_page_from_program(page, first, QUrl(QString::fromStdString(config_.service_home)));
    window->view()->setUrl(first);
    if (settings.visible) window->show();
  }
}

WebWindow* QtShellApp::web_window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.first;
}

std::vector<std::string> QtShellApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  return labels;
}

Window* QtShellApp::window_by_label(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.second.get();
}

void QtShellApp::forget_window(const std::string& label) { windows_.erase(label); }

bool QtShellApp::request_exit(int status) {
  if (!QCoreApplication::instance()) return false;
  QCoreApplication::exit(status);
  return true;
}

void QtShellApp::cleanup_and_end_process(int status) {
  delete_windows();
  std::exit(status);
}

}  // namespace tovrelunka
