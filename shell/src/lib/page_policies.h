// What a window's page may do beyond showing itself, carried out on the
// engine: the engine's settings, requests for new windows and navigations
// (core/page/page_policy.h decides), and, each in a file of its own,
// permission requests (page_permissions.h), full screen
// (page_full_screen.h) and the recovery from a page the window cannot show
// (qt_page_recovery.h).
#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <string>
#include <string_view>

#include "result.h"

class QWebEngineNavigationRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;

namespace tovrelunka {

class QtPageRecovery;
class WebWindow;

// Hands an address to the user's default handler.
using OpenWithSystem = std::function<Status(std::string_view address)>;

class PagePolicies : public QObject {
  Q_OBJECT
 public:
  // Lives as long as `window` (its parent). `start` is where the window
  // goes back to after its page process ended.
  PagePolicies(WebWindow* window, QUrl start, OpenWithSystem open_with_system);

 private:
  void decide_new_window(QWebEngineNewWindowRequest& request);
  void decide_navigation(QWebEngineNavigationRequest& request);
  std::string top_level_address() const;

  WebWindow* window_;
  QWebEnginePage* page_;
  QUrl start_;
  OpenWithSystem open_with_system_;
  QtPageRecovery* recovery_ = nullptr;
};

}  // namespace tovrelunka
