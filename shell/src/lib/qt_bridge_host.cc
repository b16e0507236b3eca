/*
 * Answers the page bridge's questions by reading Qt directly on every call: window facts come from
 * the widget that QtShellApp holds under a label, and desktop facts from QGuiApplication's screens
 * and the cursor. Nothing is cached, so each answer reflects the state at the moment of the call.
 * Window changes and opening an address are carried out here through Qt. A label with no window
 * gives an empty answer or no change at all.
 */
#include "shell/src/lib/qt_bridge_host.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>
#include <QtGlobal>

#include "signin.h"
#include "test_events.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/qt_shell_app.h"

namespace tovrelunka {
namespace {

Extent extent(QSize size) { return {size.width(), size.height()}; }
Point point(QPoint at) { return {at.x(), at.y()}; }

// A null screen, such as a window not yet placed on one, becomes an empty optional rather than
// facts.
std::optional<MonitorFacts> monitor_facts(const QScreen* screen) {
  if (!screen) return std::nullopt;
  return MonitorFacts{screen->name().toStdString(), point(screen->geometry().topLeft()),
                      extent(screen->geometry().size()), screen->devicePixelRatio()};
}

}  // namespace

DesktopFacts QtBridgeHost::desktop_facts() {
  DesktopFacts facts;
  facts.window_labels = shell_.window_labels();
  for (const QScreen* screen : QGuiApplication::screens()) facts.monitors.push_back(*monitor_facts(screen));
  facts.primary_monitor = monitor_facts(QGuiApplication::primaryScreen());
  facts.cursor = point(QCursor::pos());
  return facts;
}

// Inner values come from geometry(), which leaves out the window frame, and outer values from
// frameGeometry(), which includes it. For example, a 30-pixel title bar makes the outer height 30
// more than the inner height.
std::optional<WindowFacts> QtBridgeHost::window_facts(std::string_view label) {
  const WebWindow* window = shell_.web_window(label);
  if (!window) return std::nullopt;
  WindowFacts facts;
  facts.title = window->windowTitle().toStdString();
  facts.scale = window->devicePixelRatioF();
  facts.inner_size = extent(window->size());
  facts.outer_size = extent(window->frameGeometry().size());
  facts.inner_position = point(window->geometry().topLeft());
  facts.outer_position = point(window->frameGeometry().topLeft());
  facts.minimum_size = extent(window->minimumSize());
  facts.maximum_size = extent(window->maximumSize());
  facts.monitor = monitor_facts(window->screen());
  facts.visible = !window->isHidden();
  facts.focused = window->isActiveWindow();
  facts.minimized = window->isMinimized();
  facts.maximized = window->isMaximized();
  facts.fullscreen = window->isFullScreen();
  facts.enabled = window->isEnabled();
  facts.frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
  facts.stays_on_top = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  // QColor::lightness gives a value from 0 (black) to 255 (white) for the palette's window colour.
  facts.background_lightness = window->palette().color(QPalette::Window).lightness();
  facts.view_size = extent(window->view()->size());
  facts.view_position = point(window->view()->pos());
  return facts;
}

// An unknown label is ignored without any error.
void QtBridgeHost::change_window(std::string_view label, WindowChange change) {
  WebWindow* window = shell_.web_window(label);
  if (!window) return;
  switch (change) {
    case WindowChange::Maximize:
      window->showMaximized();
      break;
    case WindowChange::Restore:
      window->showNormal();
      break;
    case WindowChange::OpenDevtools:
      window->open_devtools();
      break;
  }
}

// StrictMode makes QUrl reject a malformed address instead of repairing it, so only a well-formed
// address reaches the desktop. Neither error text repeats the address.
Status QtBridgeHost::open_with_system(std::string_view address) {
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                 QUrl::StrictMode);
  if (!url.isValid()) return fail("the address is not valid");
  // openUrl returns false when no program on the desktop takes the address.
  const bool opened = QDesktopServices::openUrl(url);
  if (test_events_enabled()) {
    test_event("open",
               {{"url", test_event_address(address)}, {"decision", opened ? "started" : "failed"}});
  }
  if (!opened) return fail("no program could open the address");
  return {};
}

// qVersion gives the version of the Qt library loaded at run time.
std::string QtBridgeHost::shell_version() { return qVersion(); }

// The namespace qualification is needed: an unqualified name would resolve to this member and call
// itself.
bool QtBridgeHost::dispatch_command(std::string_view name, std::function<void(Status)> answer) {
  return tovrelunka::dispatch_command(name, std::move(answer));
}

}  // namespace tovrelunka
