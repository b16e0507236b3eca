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

// The program's own dictionaries: the folder "qtwebengine_dictionaries"
// beside the program (in the package, a link to the dictionaries converted
// on the installed system).
QString dictionaries_folder();

// Points the engine at the program's own dictionaries: the engine reads
// QTWEBENGINE_DICTIONARIES_PATH once, as it starts, and looks nowhere else
// when it is set. Without it, Debian 12's engine reads the folder beside the
// program, Debian 13's only /usr/share/hunspell-bdic/ (a Debian change).
// A value the user set is left as it is. Call after the application object
// is made and before the first profile; answers whether the variable was
// set here, to be taken back (give_back_dictionaries_variable) once the
// engine has started, so programs started later do not inherit it.
bool point_engine_at_dictionaries();
void give_back_dictionaries_variable();

// Spelling: checks text fields with the program's dictionaries that fit the
// user's languages. Without a fitting dictionary nothing is checked.
void enable_spelling(QWebEngineProfile* profile);

}  // namespace tovrelunka
