/*
 * Adds zoom shortcuts and a custom context menu to a WebWindow's view, and sets up the engine's
 * spelling dictionaries. The constructor binds Ctrl keys that step the page's zoom factor through
 * zoom_in and zoom_out. It replaces the engine's context menu with show_context_menu, which
 * describes what was clicked, asks context_menu_entries for the entries, and wires each one to an
 * engine action or to a handler here. The dictionary functions share one environment variable:
 * point_engine_at_dictionaries sets it before the engine starts, give_back_dictionaries_variable
 * clears it afterwards, and enable_spelling turns on the languages whose dictionaries are in the
 * folder.
 */
#include "shell/src/lib/qt_view_controls.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QShortcut>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <functional>
#include <initializer_list>
#include <optional>

#include "test_events.h"
#include "view_controls.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

// One QShortcut per key, each parented to the window so it goes with it; each connection is made
// on receiver, so it ends when receiver is destroyed.
void add_shortcuts(QWidget* window, std::initializer_list<QKeySequence> keys, QObject* receiver,
                   std::function<void()> action) {
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, window);
    QObject::connect(shortcut, &QShortcut::activated, receiver, action);
  }
}

// The engine's own action for a menu command, where it has one.
std::optional<QWebEnginePage::WebAction> page_action(MenuCommand command) {
  switch (command) {
    case MenuCommand::ExitFullScreen: return QWebEnginePage::ExitFullScreen;
    case MenuCommand::Undo: return QWebEnginePage::Undo;
    case MenuCommand::Redo: return QWebEnginePage::Redo;
    case MenuCommand::Cut: return QWebEnginePage::Cut;
    case MenuCommand::Copy: return QWebEnginePage::Copy;
    case MenuCommand::Paste: return QWebEnginePage::Paste;
    case MenuCommand::SelectAll: return QWebEnginePage::SelectAll;
    case MenuCommand::Back: return QWebEnginePage::Back;
    case MenuCommand::Forward: return QWebEnginePage::Forward;
    case MenuCommand::Reload: return QWebEnginePage::Reload;
    case MenuCommand::CopyLinkAddress: return QWebEnginePage::CopyLinkToClipboard;
    case MenuCommand::CopyImage: return QWebEnginePage::CopyImageToClipboard;
    // Commands with no engine action are handled by show_context_menu's own switch.
    default: return std::nullopt;
  }
}

// What the field must report for an editing command to be enabled.
std::optional<QWebEngineContextMenuRequest::EditFlag> edit_flag(MenuCommand command) {
  switch (command) {
    case MenuCommand::Undo: return QWebEngineContextMenuRequest::CanUndo;
    case MenuCommand::Redo: return QWebEngineContextMenuRequest::CanRedo;
    case MenuCommand::Cut: return QWebEngineContextMenuRequest::CanCut;
    case MenuCommand::Copy: return QWebEngineContextMenuRequest::CanCopy;
    case MenuCommand::Paste: return QWebEngineContextMenuRequest::CanPaste;
    case MenuCommand::SelectAll: return QWebEngineContextMenuRequest::CanSelectAll;
    // Commands that are not editing take their enabled state from the page's action instead.
    default: return std::nullopt;
  }
}

}  // namespace

ViewControls::ViewControls(WebWindow* window, bool devtools, OpenWithSystem open_with_system)
    : QObject(window), window_(window), devtools_(devtools), open_with_system_(std::move(open_with_system)) {
  // Ctrl+plus also comes as Ctrl+= (the same key without Shift) and from
  // the keypad, as in browsers.
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  // Keypad keys arrive with KeypadModifier, so without this combination Ctrl with the keypad's
  // plus would not match.
  const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
  add_shortcuts(window_,
                {QKeyCombination(ctrl, Qt::Key_Plus), QKeyCombination(ctrl, Qt::Key_Equal),
                 QKeyCombination(keypad, Qt::Key_Plus)},
                this, [this] { set_zoom(zoom_in(window_->view()->page()->zoomFactor())); });
  add_shortcuts(window_, {QKeyCombination(ctrl, Qt::Key_Minus), QKeyCombination(keypad, Qt::Key_Minus)},
                this, [this] { set_zoom(zoom_out(window_->view()->page()->zoomFactor())); });
  add_shortcuts(window_, {QKeyCombination(ctrl, Qt::Key_0), QKeyCombination(keypad, Qt::Key_0)}, this,
                [this] { set_zoom(1.0); });
  // With CustomContextMenu, the view emits customContextMenuRequested with a position in view
  // coordinates instead of showing the engine's menu.
  window_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(window_->view(), &QWidget::customContextMenuRequested, this, &ViewControls::show_context_menu);
}

void ViewControls::set_zoom(double factor) {
  // The page keeps the factor for the pages that follow, and gives it to
  // each new page process (another site).
  window_->view()->page()->setZoomFactor(factor);
}

void ViewControls::show_context_menu(const QPoint& position) {
  QWebEngineView* view = window_->view();
  QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
  // Without a request there is nothing to describe, so no menu appears.
  if (!request) return;
  QWebEnginePage* page = view->page();
  ContextMenuTarget target;
  const QUrl link = request->linkUrl();
  // Only a valid, non-empty link is kept; OpenInBrowser later opens this address.
  if (link.isValid() && !link.isEmpty()) target.link_address = to_std(link);
  // An image counts only with a valid address, while a canvas always counts.
  target.image = (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage &&
                  request->mediaUrl().isValid()) ||
                 request->mediaType() == QWebEngineContextMenuRequest::MediaTypeCanvas;
  target.editable = request->isContentEditable();
  target.has_selection = !request->selectedText().isEmpty();
  target.misspelled_word = request->misspelledWord().toStdString();
  for (const QString& word : request->spellCheckerSuggestions()) target.suggestions.push_back(word.toStdString());
  target.fullscreen = window_->isFullScreen();
  target.devtools = devtools_;

  const std::vector<MenuEntry> entries = context_menu_entries(target);
  // No entries, no menu.
  if (entries.empty()) return;
  auto* menu = new QMenu(view);
  // The menu deletes itself on closing, so each right click builds a fresh one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuEntry& entry : entries) {
    if (entry.command == MenuCommand::Separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(entry.label));
    if (const auto web_action = page_action(entry.command)) {
      // Disabled where the engine's own action would be: editing by what
      // the field reports (nothing to undo, nothing selected), the rest by
      // the page (no way back).
      if (const auto flag = edit_flag(entry.command)) {
        action->setEnabled(request->editFlags().testFlag(*flag));
      } else {
        action->setEnabled(page->action(*web_action)->isEnabled());
      }
      // The action is captured by value, and the connection lives no longer than the page.
      connect(action, &QAction::triggered, page, [page, a = *web_action] { page->triggerAction(a); });
      continue;
    }
    switch (entry.command) {
      case MenuCommand::ReplaceWord:
        connect(action, &QAction::triggered, page,
                [page, word = QString::fromStdString(entry.label)] { page->replaceMisspelledWord(word); });
        break;
      case MenuCommand::OpenInBrowser:
        connect(action, &QAction::triggered, this,
                [this, address = target.link_address] { (void)open_with_system_(address); });
        break;
      case MenuCommand::Inspect:
        connect(action, &QAction::triggered, this, [this, page] {
          // The developer tools open first, and then the element under the pointer is inspected.
          window_->open_devtools();
          page->triggerAction(QWebEnginePage::InspectElement);
        });
        break;
      default:
        break;
    }
  }
  // popup needs screen coordinates and returns at once, leaving the menu open.
  menu->popup(view->mapToGlobal(position));
}

QString dictionaries_folder() {
  // A program in /opt/app/bin gives /opt/app/bin/qtwebengine_dictionaries.
  return QCoreApplication::applicationDirPath() + QStringLiteral("/qtwebengine_dictionaries");
}

namespace {
constexpr char DICTIONARIES_VARIABLE[] = "QTWEBENGINE_DICTIONARIES_PATH";
}

bool point_engine_at_dictionaries() {
  // A value already set is left alone, and false tells the caller not to take it back.
  if (qEnvironmentVariableIsSet(DICTIONARIES_VARIABLE)) return false;
  // encodeName turns the path into the file system's local 8-bit encoding.
  qputenv(DICTIONARIES_VARIABLE, QFile::encodeName(dictionaries_folder()));
  return true;
}

// Unsets whatever the value is, so it belongs only after point_engine_at_dictionaries answered
// true.
void give_back_dictionaries_variable() { qunsetenv(DICTIONARIES_VARIABLE); }

void enable_spelling(QWebEngineProfile* profile) {
  const QDir folder(dictionaries_folder());
  std::vector<std::string> available;
  for (const QString& file : folder.entryList({QStringLiteral("*.bdic")}, QDir::Files | QDir::Readable)) {
    // chopped(5) drops ".bdic", so "en-US.bdic" becomes "en-US".
    available.push_back(file.chopped(5).toStdString());
  }
  std::vector<std::string> preferred;
  // uiLanguages lists the user's languages in their order of preference.
  for (const QString& language : QLocale::system().uiLanguages()) preferred.push_back(language.toStdString());
  QStringList languages;
  for (const std::string& language : spelling_languages(preferred, available)) {
    languages.append(QString::fromStdString(language));
  }
  if (test_events_enabled()) {
    // The event is sent even when no language fits, with an empty list.
    test_event("spelling", {{"languages", languages.join(QLatin1Char(',')).toStdString()}});
  }
  // With no fitting dictionary, spelling stays off and the profile is untouched.
  if (languages.isEmpty()) return;
  profile->setSpellCheckLanguages(languages);
  profile->setSpellCheckEnabled(true);
}

}  // namespace tovrelunka
