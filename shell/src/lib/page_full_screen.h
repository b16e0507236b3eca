// A window's page in full screen (a video, the meeting stage): requests
// judged by core/page/page_policy.h and carried out on the window; Escape
// and the window manager leave it as in a browser, and so does a page
// process that ends.
#pragma once

#include <QObject>
#include <string>

class QShortcut;
class QWebEngineFullScreenRequest;
class QWebEnginePage;
class QWidget;

namespace tovrelunka {

class PageFullScreen : public QObject {
 public:
  // Lives as long as `window` (its parent), whose page is `page`; `label`
  // names the window in test events.
  PageFullScreen(QWidget* window, QWebEnginePage* page, std::string label);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void decide(QWebEngineFullScreenRequest request);
  // The page is out of full screen: so is the window.
  void left();
  void leave_window_full_screen();

  QWidget* window_;
  QWebEnginePage* page_;
  std::string label_;
  QShortcut* escape_ = nullptr;
  bool page_full_screen_ = false;
  bool was_maximized_ = false;
};

}  // namespace tovrelunka
