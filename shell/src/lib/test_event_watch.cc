/*
 * An application-wide event filter turns the toolkit's own events into GUI test events. It reports
 * pointer moves and clicks inside web windows, and the showing, hiding, activation, state changes
 * and first paint after each show of top-level windows. Watch shares two pieces of state across
 * events: the windows shown but not yet painted, and the timestamp and type of the last mouse
 * event reported.
 */
#include "shell/src/lib/test_event_watch.h"

#if TOVRELUNKA_TEST_EVENTS

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <string>

#include "shell/src/lib/web_window.h"

namespace tovrelunka {
namespace {

struct Who {
  std::string kind;  // "window" (a web window), "dialog", "menu" or "other"
  std::string name;  // the web window's label, or the window's title
};

// A web window is named by its label, any other window by its title.
Who who(QWidget* window) {
  if (auto* web = qobject_cast<WebWindow*>(window)) return {"window", web->label()};
  std::string kind = qobject_cast<QMenu*>(window)     ? "menu"
                     : qobject_cast<QDialog*>(window) ? "dialog"
                                                      : "other";
  return {kind, window->windowTitle().toStdString()};
}

// Checked in this order, so a window both maximized and full screen reports "fullscreen".
std::string state_name(Qt::WindowStates states) {
  if (states & Qt::WindowFullScreen) return "fullscreen";
  if (states & Qt::WindowMinimized) return "minimized";
  if (states & Qt::WindowMaximized) return "maximized";
  return "normal";
}

const char* button_name(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return "left";
    case Qt::RightButton:
      return "right";
    case Qt::MiddleButton:
      return "middle";
    default:
      return "other";
  }
}

class Watch : public QObject {
 public:
  using QObject::QObject;

  // Always answers false, so every event still reaches its widget; objects that are not widgets
  // are passed over.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        pointer(widget, static_cast<QMouseEvent*>(event));
        break;
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowActivate:
        if (widget->isWindow()) window(widget, event->type());
        break;
      case QEvent::Paint:
        // remove() is true only for a window still waiting after its Show, so one paint per show
        // is reported.
        if (widget->isWindow() && awaiting_paint_.remove(widget)) window(widget, event->type());
        break;
      case QEvent::WindowStateChange:
        if (widget->isWindow()) window(widget, event->type());
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The pointer as a web window's widgets get it, in the window's own
  // coordinates. An event a child leaves to its parent is reported once.
  void pointer(QWidget* widget, QMouseEvent* event) {
    auto* web = qobject_cast<WebWindow*>(widget->window());
    if (!web) return;
    // An application filter sees a mouse event at the child and again at each parent it is passed
    // on to; the same timestamp and type mark it as already reported.
    if (event->timestamp() == last_timestamp_ && event->type() == last_type_) return;
    last_timestamp_ = event->timestamp();
    last_type_ = event->type();
    // For example, a press at (5,5) in a child placed at (0,30) in the window is reported at
    // (5,35).
    const QPoint at = widget->mapTo(web, event->position().toPoint());
    const std::string x = std::to_string(at.x()), y = std::to_string(at.y());
    if (event->type() == QEvent::MouseMove) {
      test_event("pointer", {{"window", web->label()}, {"x", x}, {"y", y}});
      return;
    }
    test_event("click", {{"window", web->label()},
                         {"button", button_name(event->button())},
                         {"phase", event->type() == QEvent::MouseButtonPress ? "press" : "release"},
                         {"x", x},
                         {"y", y}});
  }

  void window(QWidget* widget, QEvent::Type type) {
    std::string state;
    switch (type) {
      case QEvent::Show:
        state = "shown";
        // Each show arms the next paint report; a Hide disarms it, so a window hidden before
        // drawing reports no "drawn".
        awaiting_paint_.insert(widget);
        break;
      case QEvent::Hide:
        state = "hidden";
        awaiting_paint_.remove(widget);
        break;
      case QEvent::Paint:
        state = "drawn";
        break;
      case QEvent::WindowActivate:
        state = "activated";
        break;
      default:
        // Only WindowStateChange reaches here, reported as the window's current state.
        state = state_name(widget->windowState());
        break;
    }
    const Who w = who(widget);
    test_event(w.kind, {{"name", w.name}, {"state", state}});
  }

  QSet<QWidget*> awaiting_paint_;
  quint64 last_timestamp_ = 0;
  QEvent::Type last_type_ = QEvent::None;
};

}  // namespace

void watch_for_test_events(QApplication& app) {
  if (!test_events_enabled()) return;
  // Parented to the application, so the filter lives until the application object goes.
  app.installEventFilter(new Watch(&app));
}

}  // namespace tovrelunka

#endif
