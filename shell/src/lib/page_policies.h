// What a window's page may do beyond showing itself, carried out on the
// engine: permission requests (camera, microphone, screen, notifications,
// everything else), full screen, requests for new windows, the page process
// ending, and a service that cannot be reached. The decisions come from
// core/page_policy.h; this side only asks and applies them.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <string>
#include <string_view>

#include "core/page_policy.h"
#include "core/result.h"

class QWebEngineFullScreenRequest;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QShortcut;

namespace tovrelunka {

class WebWindow;

// Hands an address to the user's default handler.
using OpenWithSystem = std::function<Status(std::string_view address)>;

class PagePolicies : public QObject {
  Q_OBJECT
 public:
  // Lives as long as `window` (its parent). `start` is where the window
  // goes back to after its page process died.
  PagePolicies(WebWindow* window, QUrl start, OpenWithSystem open_with_system);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void decide_permission(const QUrl& origin, QWebEnginePage::Feature feature);
  void decide_fullscreen(QWebEngineFullScreenRequest request);
  void leave_fullscreen_window();
  void decide_new_window(QWebEngineNewWindowRequest& request);
  void page_process_ended(QWebEnginePage::RenderProcessTerminationStatus status);
  void loading_changed(const QWebEngineLoadingInfo& info);
  std::string top_level_address() const;

  WebWindow* window_;
  QWebEnginePage* page_;
  QUrl start_;
  OpenWithSystem open_with_system_;
  RetryState crashes_;
  RetryState offline_;
  QTimer reload_;
  QShortcut* escape_ = nullptr;  // leaves a page's full screen
  bool page_fullscreen_ = false;
  bool was_maximized_ = false;
  bool offline_pending_ = false;
};

// Downloads: from the service's page into the user's Downloads folder under
// a name no file has there yet; anything else is cancelled.
void install_download_policy(QWebEngineProfile* profile);

}  // namespace tovrelunka
