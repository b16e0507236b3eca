// What a window's page may do beyond showing itself, carried out on the
// engine: permission requests (camera, microphone, screen, notifications,
// everything else), full screen, requests for new windows, navigations, the
// page process ending, and a service that cannot be reached or does not
// answer. The decisions come from
// core/page/page_policy.h; this side only asks and applies them.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <string>
#include <string_view>

#include "page_policy.h"
#include "result.h"
#include "shell/src/lib/engine_permissions.h"

class QWebEngineFullScreenRequest;
class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;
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
  void decide_permission(PermissionRequest request);
  void decide_fullscreen(QWebEngineFullScreenRequest request);
  void leave_fullscreen_window();
  void decide_new_window(QWebEngineNewWindowRequest& request);
  void page_process_ended(QWebEnginePage::RenderProcessTerminationStatus status);
  void loading_changed(const QWebEngineLoadingInfo& info);
  void decide_navigation(QWebEngineNavigationRequest& request);
  // Puts the retry page in place of a service address that could not be
  // loaded, with `reason` as its explanation, and counts the attempt.
  void show_retry_page(const std::string& address, const std::string& reason);
  // The bound on a service load that makes no progress.
  void watch_service_load(const QUrl& url);
  void service_load_stalled();
  // Engines without a choice of source: asks before the first screen is captured.
  void ask_screen_capture(PermissionRequest request);
  // Engines with a choice of source: what the user picked in the chooser.
  void share_source_answered(const ShareChoice& choice);
  // Where this session cannot capture the screen: the request refused at
  // once and the window's notice saying why.
  void refuse_screen_capture(PermissionRequest request);
  void show_screen_capture_unavailable();
  bool may_choose_share_source();
  // Tells the engine that the service holds its camera and microphone grant
  // before any of its pages asks (media_grant_ahead_origin).
  void grant_media_ahead();
  std::string top_level_address() const;

  WebWindow* window_;
  QWebEnginePage* page_;
  QUrl start_;
  OpenWithSystem open_with_system_;
  RetryState crashes_;
  RetryState offline_;
  QTimer reload_;
  QTimer load_bound_;  // runs while a service load is under way
  QUrl watched_load_;
  QShortcut* escape_ = nullptr;  // leaves a page's full screen
  bool page_fullscreen_ = false;
  bool was_maximized_ = false;
  bool offline_pending_ = false;
  bool loading_ = false;  // between the engine's load start and its end
  bool media_granted_ahead_ = false;
  // The user picked a screen or window; the screen-capture permission
  // request that follows the pick takes it as the answer.
  bool share_source_chosen_ = false;
  // Loads the engine has started; a retry page waiting to be shown gives
  // way to a load started after the failure it reports.
  unsigned loads_started_ = 0;
};

// Downloads: from the service's page into the user's Downloads folder under
// a name no file has there yet; anything else is cancelled.
void install_download_policy(QWebEngineProfile* profile);

}  // namespace tovrelunka
