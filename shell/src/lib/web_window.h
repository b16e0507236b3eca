// A top-level window holding one web view. Its label names it for the
// program's callbacks; a close request is reported and then accepted.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QWebEngineView;
class QWebEngineProfile;

namespace tovrelunka {

struct MainWindowSettings;

class WebWindow : public QWidget {
  Q_OBJECT
 public:
  WebWindow(const MainWindowSettings& settings, QWebEngineProfile* profile,
            std::function<void(const std::string& label)> on_close_request);
  const std::string& label() const { return label_; }
  QWebEngineView* view() const { return view_; }

  // Opens the developer tools for this window's page in a window of their own.
  void open_devtools();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string label_;
  QWebEngineView* view_;
  QPointer<QWidget> devtools_;
  std::function<void(const std::string&)> on_close_request_;
};

}  // namespace tovrelunka
