#include "shell/src/lib/page_policies.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <memory>
#include <set>

#include "core/config.h"
#include "shell/src/lib/main_window.h"

namespace tovrelunka {
namespace {

std::string to_std(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

PageFeature page_feature(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Notifications:
      return PageFeature::Notifications;
    case QWebEnginePage::Geolocation:
      return PageFeature::Geolocation;
    case QWebEnginePage::MediaAudioCapture:
      return PageFeature::MicrophoneCapture;
    case QWebEnginePage::MediaVideoCapture:
      return PageFeature::CameraCapture;
    case QWebEnginePage::MediaAudioVideoCapture:
      return PageFeature::MicrophoneAndCameraCapture;
    case QWebEnginePage::DesktopVideoCapture:
      return PageFeature::ScreenCapture;
    case QWebEnginePage::DesktopAudioVideoCapture:
      return PageFeature::ScreenAndAudioCapture;
    case QWebEnginePage::MouseLock:
      return PageFeature::MouseLock;
  }
  return PageFeature::Other;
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

  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          &PagePolicies::decide_permission);
  connect(page_, &QWebEnginePage::fullScreenRequested, this, &PagePolicies::decide_fullscreen);
  connect(page_, &QWebEnginePage::newWindowRequested, this, &PagePolicies::decide_new_window);
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            page_process_ended(status);
          });
  connect(page_, &QWebEnginePage::loadingChanged, this, &PagePolicies::loading_changed);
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

void PagePolicies::decide_permission(const QUrl& origin, QWebEnginePage::Feature feature) {
  // Every request gets an answer; nothing is remembered here, so the next
  // request is decided afresh.
  const bool grant = grant_page_feature(page_feature(feature), to_std(origin), top_level_address());
  page_->setFeaturePermission(
      origin, feature,
      grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

void PagePolicies::decide_fullscreen(QWebEngineFullScreenRequest request) {
  if (!allow_fullscreen(request.toggleOn(), to_std(request.origin()), top_level_address())) {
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
  // The request is never adopted, so no second web view exists; the page's
  // window.open answers null.
  const std::string address = to_std(request.requestedUrl());
  if (new_window_action(address, request.isUserInitiated(), top_level_address()) ==
      NewWindowAction::OpenWithSystem) {
    (void)open_with_system_(address);
  }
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
  reload_.start(delay);
}

void PagePolicies::loading_changed(const QWebEngineLoadingInfo& info) {
  const std::string address = to_std(info.url());
  if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage() &&
      is_service_origin(address)) {
    reset_retries(offline_);
    return;
  }
  if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  // Only a service that cannot be reached gets the page with "Try again";
  // other failures keep the engine's own error page.
  const auto domain = info.errorDomain();
  if (domain != QWebEngineLoadingInfo::ConnectionErrorDomain &&
      domain != QWebEngineLoadingInfo::DnsErrorDomain) {
    return;
  }
  if (!is_service_origin(address) || offline_pending_) return;
  const auto delay =
      next_retry_delay(offline_, OFFLINE_RETRY_SCHEDULE, std::chrono::steady_clock::now());
  const int seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(delay).count());
  const QString html = QString::fromStdString(offline_page_html(address, seconds));
  // Shown after the engine has finished with the failed load. The page has
  // no origin of its own (no base address), so it can ask for nothing.
  offline_pending_ = true;
  QTimer::singleShot(0, this, [this, html] {
    offline_pending_ = false;
    page_->setHtml(html);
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
                   });
}

}  // namespace tovrelunka
