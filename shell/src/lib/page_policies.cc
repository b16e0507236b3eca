#include "shell/src/lib/page_policies.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <set>

#include "config.h"
#include "test_events.h"
#include "shell/src/lib/engine_permissions.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/screen_capture_session.h"
#include "shell/src/lib/window_notice.h"

namespace tovrelunka {
namespace {

std::string to_std(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

NavigationKind navigation_kind(QWebEngineNavigationRequest::NavigationType type) {
  switch (type) {
    case QWebEngineNavigationRequest::TypedNavigation:
      return NavigationKind::Typed;
    case QWebEngineNavigationRequest::LinkClickedNavigation:
      return NavigationKind::Link;
    case QWebEngineNavigationRequest::FormSubmittedNavigation:
      return NavigationKind::Form;
    case QWebEngineNavigationRequest::BackForwardNavigation:
      return NavigationKind::BackForward;
    case QWebEngineNavigationRequest::ReloadNavigation:
      return NavigationKind::Reload;
    case QWebEngineNavigationRequest::RedirectNavigation:
      return NavigationKind::Redirect;
    case QWebEngineNavigationRequest::OtherNavigation:
      break;
  }
  return NavigationKind::Other;
}

// A test build's event for a permission request (core/test_events.h).
void permission_event(const std::string& window, const QUrl& origin, PageFeature feature,
                      const char* decision) {
  if (!test_events_enabled()) return;
  test_event("permission", {{"window", window},
                            {"feature", page_feature_name(feature)},
                            {"origin", test_event_address(to_std(origin))},
                            {"decision", decision}});
}

// A test build's event for a main-frame load (core/test_events.h).
void load_event(const std::string& window, const QWebEngineLoadingInfo& info) {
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

bool is_screen_capture(PageFeature feature) {
  return feature == PageFeature::ScreenCapture || feature == PageFeature::ScreenAndAudioCapture;
}

}  // namespace

PagePolicies::PagePolicies(WebWindow* window, QUrl start, OpenWithSystem open_with_system)
    : QObject(window),
      window_(window),
      page_(window->view()->page()),
      start_(std::move(start)),
      open_with_system_(std::move(open_with_system)) {
  QWebEngineSettings* settings = page_->settings();
  // Full screen for videos and the meeting stage, and screen capture for
  // sharing, are off in the engine unless asked for; each request is still
  // judged below. Pages may write to the clipboard (copy a meeting link) but
  // never read it.
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  // Addresses of schemes the engine does not handle itself (a link, form,
  // script or frame to "tovrelunka:", "x-any-scheme:", "mailto:" ...) are
  // dropped, never handed to the desktop: from inside the window an address
  // reaches the desktop only through the open operation and the new-window
  // path, with their checks.
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

  connect_permission_requests(page_, this,
                              [this](PermissionRequest request) { decide_permission(std::move(request)); });
  // Where the engine lets the user choose which screen or window to share,
  // only the service's own page gets the chooser; the permission request
  // that follows is still judged on the requesting document's origin.
  connect_share_source_requests(
      page_, window_, [this] { return may_choose_share_source(); },
      [this] { return page_->url().host(); },
      [this](const ShareChoice& choice) { share_source_answered(choice); });
  connect(page_, &QWebEnginePage::fullScreenRequested, this, &PagePolicies::decide_fullscreen);
  connect(page_, &QWebEnginePage::newWindowRequested, this, &PagePolicies::decide_new_window);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            page_process_ended(status);
          });
  connect(page_, &QWebEnginePage::loadingChanged, this, &PagePolicies::loading_changed);
  connect(page_, &QWebEnginePage::navigationRequested, this, &PagePolicies::decide_navigation);
  load_bound_.setSingleShot(true);
  load_bound_.setInterval(SERVICE_LOAD_BOUND);
  connect(&load_bound_, &QTimer::timeout, this, &PagePolicies::service_load_stalled);
  // Any progress of the load under watch starts its bound afresh.
  connect(page_, &QWebEnginePage::loadProgress, this, [this](int) {
    if (load_bound_.isActive()) load_bound_.start();
  });
  // Handlers and file access the engine would otherwise ask about.
  connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(page_, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });

  reload_.setSingleShot(true);
  connect(&reload_, &QTimer::timeout, this, [this] { page_->setUrl(start_); });

  // Escape leaves a page's full screen, as in a browser.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this,
          [this] { page_->triggerAction(QWebEnginePage::ExitFullScreen); });
  window_->installEventFilter(this);
}

std::string PagePolicies::top_level_address() const { return to_std(page_->url()); }

void PagePolicies::decide_permission(PermissionRequest request) {
  // Every request gets an answer; nothing is remembered here, so the next
  // request is decided afresh.
  bool grant = grant_page_feature(request.feature, to_std(request.origin), top_level_address());
  if (grant && is_screen_capture(request.feature) &&
      current_screen_capture_route() == ScreenCaptureRoute::Unavailable) {
    refuse_screen_capture(std::move(request));
    return;
  }
  if (grant && is_screen_capture(request.feature)) {
    if (!engine_offers_share_sources()) {
      permission_event(window_->label(), request.origin, request.feature, "asking");
      ask_screen_capture(std::move(request));
      return;
    }
    // The user has just picked a screen or window in the chooser: that was
    // the question. A request without a pick before it is refused.
    grant = share_source_chosen_;
  }
  if (is_screen_capture(request.feature)) share_source_chosen_ = false;
  permission_event(window_->label(), request.origin, request.feature, grant ? "granted" : "denied");
  request.answer(grant);
}

void PagePolicies::refuse_screen_capture(PermissionRequest request) {
  // This session cannot capture the screen with this engine (a Wayland
  // session): the page learns at once (NotAllowedError), no consent is
  // asked for what could not be shared, and the window says why.
  permission_event(window_->label(), request.origin, request.feature, "unavailable");
  request.answer(false);
  show_screen_capture_unavailable();
}

void PagePolicies::show_screen_capture_unavailable() {
  show_window_notice(window_, QStringLiteral("screen-capture-unavailable"),
                     QString::fromStdString(screen_capture_unavailable_text(current_display_session())));
}

bool PagePolicies::may_choose_share_source() {
  // Only the service's page may be asked what to share, and only where this
  // session can capture at all; where it cannot, the window says why.
  if (!is_service_origin(top_level_address())) return false;
  if (current_screen_capture_route() == ScreenCaptureRoute::Unavailable) {
    // The engine asks for no permission after a refused choice: this is
    // the request's decision, reported as refuse_screen_capture reports it
    // where the engine asks for the permission alone.
    QUrl origin = page_->url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    origin.setPath(QStringLiteral("/"));
    permission_event(window_->label(), origin, PageFeature::ScreenCapture, "unavailable");
    show_screen_capture_unavailable();
    return false;
  }
  return true;
}

void PagePolicies::grant_media_ahead() {
  // The engine consults this grant when a page makes a WebRTC connection:
  // only then does the connection offer the machine's addresses instead of
  // ".local" names (engine_permissions.h says how long each engine keeps
  // it). It is given when a load starts, before the new document runs: on
  // the first load no page has run yet, so no request of this page can be
  // waiting to be answered by it. The engine still asks the program about
  // every capture (decide_permission), and a frame of another origin holds
  // no grant, so its connections offer only ".local" names.
  media_granted_ahead_ = true;
  tovrelunka::grant_media_ahead(page_, QUrl(QString::fromStdString(media_grant_ahead_origin())));
}

void PagePolicies::share_source_answered(const ShareChoice& choice) {
  share_source_chosen_ = choice.shared;
  if (test_events_enabled()) {
    test_event("share-source", {{"window", window_->label()},
                                {"decision", choice.shared ? "chosen" : "refused"},
                                {"kind", choice.kind.toStdString()},
                                {"name", choice.name.toStdString()}});
  }
}

void PagePolicies::ask_screen_capture(PermissionRequest request) {
  // The engine of this version offers no choice of source: it captures the
  // first screen whole. The user is asked first, every time, in a dialog of
  // the window; "Don't share" is the default and the Escape answer.
  const QString host = request.origin.host();
  QString what = QStringLiteral("your entire screen");
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() > 1 && QGuiApplication::primaryScreen()) {
    what += QStringLiteral(" (the screen \u201c%1\u201d, of %2 screens)")
                .arg(QGuiApplication::primaryScreen()->name())
                .arg(screens.size());
  }
  if (request.feature == PageFeature::ScreenAndAudioCapture) what += QStringLiteral(" and its sound");
  auto* box = new QMessageBox(window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle(QStringLiteral("Share your screen?"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("%1 wants to share %2.").arg(host, what));
  box->setInformativeText(
      QStringLiteral("Everything shown there will be visible to the meeting until sharing stops."));
  QPushButton* share = box->addButton(QStringLiteral("Share"), QMessageBox::AcceptRole);
  QPushButton* refuse = box->addButton(QStringLiteral("Don't share"), QMessageBox::RejectRole);
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  QPointer<QWebEnginePage> page = page_;
  connect(box, &QMessageBox::finished, this, [this, box, share, page, request = std::move(request)] {
    if (!page) return;
    // The page may have moved on while the user read the question.
    const bool grant = box->clickedButton() == share &&
                       grant_page_feature(request.feature, to_std(request.origin), top_level_address());
    permission_event(window_->label(), request.origin, request.feature, grant ? "granted" : "denied");
    request.answer(grant);
  });
  box->open();
}

void PagePolicies::decide_fullscreen(QWebEngineFullScreenRequest request) {
  const bool allowed =
      allow_fullscreen(request.toggleOn(), to_std(request.origin()), top_level_address());
  if (test_events_enabled()) {
    test_event("fullscreen", {{"window", window_->label()},
                              {"on", request.toggleOn() ? "1" : "0"},
                              {"decision", allowed ? "accepted" : "rejected"}});
  }
  if (!allowed) {
    request.reject();
    return;
  }
  request.accept();
  if (request.toggleOn()) {
    if (!page_fullscreen_) was_maximized_ = window_->isMaximized();
    page_fullscreen_ = true;
    escape_->setEnabled(true);
    window_->showFullScreen();
  } else {
    page_fullscreen_ = false;
    escape_->setEnabled(false);
    leave_fullscreen_window();
  }
}

void PagePolicies::leave_fullscreen_window() {
  if (!window_->isFullScreen()) return;
  if (was_maximized_) {
    window_->showMaximized();
  } else {
    window_->showNormal();
  }
}

bool PagePolicies::eventFilter(QObject* watched, QEvent* event) {
  // The window left full screen by other means (the window manager): the
  // page leaves it too, so it does not go on believing it fills the screen.
  if (watched == window_ && event->type() == QEvent::WindowStateChange && page_fullscreen_ &&
      !window_->isFullScreen()) {
    page_->triggerAction(QWebEnginePage::ExitFullScreen);
  }
  return QObject::eventFilter(watched, event);
}

void PagePolicies::decide_new_window(QWebEngineNewWindowRequest& request) {
  // The request is never adopted, so no second web view exists. The engine
  // has already made a window object for the page, which closes when the
  // request is dropped; the page script makes window.open answer null.
  const std::string address = to_std(request.requestedUrl());
  const bool open = new_window_action(address, request.isUserInitiated(), top_level_address()) ==
                    NewWindowAction::OpenWithSystem;
  if (test_events_enabled()) {
    test_event("new-window", {{"window", window_->label()},
                              {"url", test_event_address(address)},
                              {"user", request.isUserInitiated() ? "1" : "0"},
                              {"decision", open ? "open" : "dropped"}});
  }
  if (open) (void)open_with_system_(address);
}

void PagePolicies::page_process_ended(QWebEnginePage::RenderProcessTerminationStatus) {
  if (QCoreApplication::closingDown()) return;
  // A blank window helps nobody: go back to the start page, which forwards
  // to the service. Repeated deaths wait longer each time.
  if (page_fullscreen_) {
    page_fullscreen_ = false;
    escape_->setEnabled(false);
    leave_fullscreen_window();
  }
  const auto delay =
      next_retry_delay(crashes_, CRASH_RELOAD_SCHEDULE, std::chrono::steady_clock::now());
  if (test_events_enabled()) {
    test_event("page-process-ended",
               {{"window", window_->label()},
                {"reload-ms",
                 std::to_string(std::chrono::ceil<std::chrono::milliseconds>(delay).count())}});
  }
  reload_.start(delay);
}

void PagePolicies::decide_navigation(QWebEngineNavigationRequest& request) {
  if (!allow_navigation(to_std(request.url()), navigation_kind(request.navigationType()),
                        request.isMainFrame(), top_level_address())) {
    if (test_events_enabled()) {
      test_event("navigation", {{"window", window_->label()},
                                {"url", test_event_address(to_std(request.url()))},
                                {"main", request.isMainFrame() ? "1" : "0"},
                                {"decision", "refused"}});
    }
    request.reject();
    return;
  }
  if (request.isMainFrame()) watch_service_load(request.url());
}

void PagePolicies::watch_service_load(const QUrl& url) {
  // Only the service's loads are bounded; a new main-frame navigation
  // replaces the one under watch.
  if (is_service_origin(to_std(url))) {
    watched_load_ = url;
    load_bound_.start();
  } else {
    load_bound_.stop();
  }
}

void PagePolicies::service_load_stalled() {
  // A navigation within the document loads nothing: only a load under way
  // can stall.
  if (!loading_) return;
  const std::string address = to_std(watched_load_);
  page_->triggerAction(QWebEnginePage::Stop);
  show_retry_page(address, load_bound_reason());
}

void PagePolicies::loading_changed(const QWebEngineLoadingInfo& info) {
  const std::string address = to_std(info.url());
  if (test_events_enabled()) load_event(window_->label(), info);
  loading_ = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
  if (loading_ && (!media_granted_ahead_ || (media_grant_ahead_per_load() && is_service_origin(address)))) {
    grant_media_ahead();
  }
  if (loading_) {
    ++loads_started_;
    watch_service_load(info.url());
    return;
  }
  load_bound_.stop();
  if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage() &&
      is_service_origin(address)) {
    reset_retries(offline_);
    return;
  }
  if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // Only a service that cannot be reached, or whose gateway answers for it
  // (502, 503, 504), gets the page with "Try again"; other failures keep the
  // engine's own error page, and any other status the service's own page.
  const auto domain = info.errorDomain();
  if (domain == QWebEngineLoadingInfo::HttpStatusCodeDomain && is_gateway_failure(info.errorCode())) {
    if (is_service_origin(address)) show_retry_page(address, gateway_failure_reason(info.errorCode()));
    return;
  }
  if (domain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
      domain != QWebEngineLoadingInfo::DnsErrorDomain) {
    return;
  }
  if (is_service_origin(address)) show_retry_page(address, {});
}

void PagePolicies::show_retry_page(const std::string& address, const std::string& reason) {
  if (offline_pending_) return;
  // Shown after the engine has finished with the failed load. A load
  // started in the meantime (a sign-in link's redeem, say) is newer than the
  // failure and is not replaced; the back-off then stays where it was.
  offline_pending_ = true;
  QTimer::singleShot(0, this, [this, address, reason, failed_after = loads_started_] {
    offline_pending_ = false;
    if (loads_started_ != failed_after) {
      if (test_events_enabled()) test_event("retry-page-skipped", {{"window", window_->label()}});
      return;
    }
    const auto delay =
        next_retry_delay(offline_, OFFLINE_RETRY_SCHEDULE, std::chrono::steady_clock::now());
    const int seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(delay).count());
    // The page has no origin of its own (no base address), so it can ask
    // for nothing.
    page_->setHtml(QString::fromStdString(offline_page_html(address, seconds, reason)));
    if (test_events_enabled()) {
      test_event("retry-page",
                 {{"window", window_->label()}, {"seconds", std::to_string(seconds)}});
    }
  });
}

void install_download_policy(QWebEngineProfile* profile) {
  // Names handed out for downloads still running: their files may not
  // exist yet.
  auto reserved = std::make_shared<std::set<QString>>();
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [reserved, profile](QWebEngineDownloadRequest* download) {
                     QWebEnginePage* page = download->page();
                     const std::string page_address = page ? to_std(page->url()) : std::string();
                     if (download->isSavePageDownload() || !accept_download(page_address)) {
                       if (test_events_enabled()) test_event("download", {{"decision", "refused"}});
                       download->cancel();
                       return;
                     }
                     QString folder =
                         QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
                     if (folder.isEmpty())
                       folder = QDir::home().filePath(QStringLiteral("Downloads"));
                     if (!QDir().mkpath(folder)) {
                       download->cancel();
                       return;
                     }
                     const QDir dir(folder);
                     auto taken = [&dir, &reserved](const std::string& name) {
                       const QString path = dir.filePath(QString::fromStdString(name));
                       // A dangling link counts as taken: writing through it would land elsewhere.
                       const QFileInfo info(path);
                       return info.exists() || info.isSymLink() || reserved->contains(path);
                     };
                     const std::string name = unique_file_name(
                         download_file_name(download->suggestedFileName().toStdString()), taken);
                     const QString path = dir.filePath(QString::fromStdString(name));
                     reserved->insert(path);
                     QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged,
                                      profile, [reserved, path] { reserved->erase(path); });
                     QObject::connect(download, &QObject::destroyed, profile,
                                      [reserved, path] { reserved->erase(path); });
                     download->setDownloadDirectory(folder);
                     download->setDownloadFileName(QString::fromStdString(name));
                     download->accept();
                     if (test_events_enabled()) {
                       test_event("download", {{"decision", "accepted"}, {"name", name}});
                     }
                   });
}

}  // namespace tovrelunka
