// Permission requests of a window's page (camera, microphone, screen,
// notifications, everything else), carried out on the engine: each is
// answered by the decisions of core/page/page_policy.h, and a screen
// capture is asked of the user first (the chooser of what to share, or the
// consent dialog on engines without one).
#pragma once

#include <QObject>
#include <string>

#include "shell/src/lib/engine_permissions.h"

class QWebEnginePage;

namespace tovrelunka {

class WebWindow;

class PagePermissions : public QObject {
 public:
  // Lives as long as `window` (its parent).
  explicit PagePermissions(WebWindow* window);

 private:
  void decide_permission(PermissionRequest request);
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
  std::string label_;
  bool media_granted_ahead_ = false;
  // The user picked a screen or window; the screen-capture permission
  // request that follows the pick takes it as the answer.
  bool share_source_chosen_ = false;
};

}  // namespace tovrelunka
