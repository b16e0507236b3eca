// The chooser of what to share (engines that offer a choice of source, Qt
// 6.8): a dialog of the window listing the screens and the windows the
// engine offers, by name, as the engine keeps the lists up to date. "Don't
// share" is the default button and the Escape answer; "Share" needs a
// screen or a window picked. The request is answered exactly once, when the
// dialog closes (closing it in any other way refuses); nothing is
// remembered, the next request asks again.
#pragma once

#include <QDialog>
#include <QWebEngineDesktopMediaRequest>
#include <functional>

#include "shell/src/lib/engine_permissions.h"

class QListView;
class QPushButton;

namespace tovrelunka {

class ShareChooser : public QDialog {
  Q_OBJECT
 public:
  // Opens the chooser (window-modal) for `request`, which came from a page
  // of `host`; `answered` gets the user's choice once the engine has it.
  static void ask(QWidget* parent, const QWebEngineDesktopMediaRequest& request, const QString& host,
                  std::function<void(const ShareChoice&)> answered);

 private:
  ShareChooser(QWidget* parent, const QWebEngineDesktopMediaRequest& request, const QString& host,
               std::function<void(const ShareChoice&)> answered);
  QListView* add_list(const QString& title, QAbstractItemModel* model, const QString& fallback);
  void picked(QListView* list);
  void answer();

  QWebEngineDesktopMediaRequest request_;
  std::function<void(const ShareChoice&)> answered_;
  QListView* screens_ = nullptr;
  QListView* windows_ = nullptr;
  QPushButton* share_ = nullptr;
  bool answered_once_ = false;
};

}  // namespace tovrelunka
