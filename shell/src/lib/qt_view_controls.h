// What a desktop window adds to its page beyond the engine: page zoom with
// Ctrl+plus, Ctrl+minus and Ctrl+0 (kept across navigations while the
// program runs, never stored), and a context menu made for an app
// window (core/page/view_controls.h decides its entries). Also the spelling
// checker's set-up for the profile.
#pragma once

#include <QObject>
#include <QPoint>

#include "shell/src/lib/page_policies.h"

class QWebEngineProfile;

namespace tovrelunka {

class WebWindow;

class ViewControls : public QObject {
  Q_OBJECT
 public:
  // Lives as long as `window` (its parent). `devtools`: the menu offers
  // "Inspect". Links go to the user's default handler through
  // `open_with_system`.
  ViewControls(WebWindow* window, bool devtools, OpenWithSystem open_with_system);

 private:
  void set_zoom(double factor);
  void show_context_menu(const QPoint& position);

  WebWindow* window_;
  bool devtools_;
  OpenWithSystem open_with_system_;
};

// Spelling: checks text fields with the dictionaries beside the program
// (the folder "qtwebengine_dictionaries", which the engine reads) that fit
// the user's languages. Without a fitting dictionary nothing is checked.
void enable_spelling(QWebEngineProfile* profile);

}  // namespace tovrelunka
