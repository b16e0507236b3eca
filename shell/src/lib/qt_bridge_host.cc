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
#include "shell/src/lib/main_window.h"
#include "shell/src/lib/qt_shell_app.h"

namespace tovrelunka {
namespace {

using json = nlohmann::json;

json size_json(QSize size, qreal scale) {
  return {{"width", static_cast<int>(size.width() * scale)},
          {"height", static_cast<int>(size.height() * scale)}};
}

json position_json(QPoint point, qreal scale) {
  return {{"x", static_cast<int>(point.x() * scale)}, {"y", static_cast<int>(point.y() * scale)}};
}

json monitor_json(const QScreen* screen) {
  if (!screen) return nullptr;
  const qreal scale = screen->devicePixelRatio();
  return {{"name", screen->name().toStdString()},
          {"size", size_json(screen->geometry().size(), scale)},
          {"position", position_json(screen->geometry().topLeft(), scale)},
          {"scaleFactor", scale}};
}

}  // namespace

Result<json> QtBridgeHost::window_operation(std::string_view label, std::string_view op) {
  if (op == "get_all_windows") {
    json labels = json::array();
    for (const auto& name : shell_.window_labels()) labels.push_back(name);
    return labels;
  }
  if (op == "available_monitors") {
    json monitors = json::array();
    for (const QScreen* screen : QGuiApplication::screens()) monitors.push_back(monitor_json(screen));
    return monitors;
  }
  if (op == "primary_monitor") return monitor_json(QGuiApplication::primaryScreen());
  if (op == "cursor_position") return position_json(QCursor::pos(), 1.0);
  // Mobile-only notions.
  if (op == "activity_name" || op == "scene_identifier") return json(nullptr);

  WebWindow* window = shell_.web_window(label);
  if (!window) return fail("window not found");
  const qreal scale = window->devicePixelRatioF();
  if (op == "inner_size") return size_json(window->size(), scale);
  if (op == "outer_size") return size_json(window->frameGeometry().size(), scale);
  if (op == "inner_position") return position_json(window->geometry().topLeft(), scale);
  if (op == "outer_position") return position_json(window->frameGeometry().topLeft(), scale);
  if (op == "scale_factor") return json(scale);
  if (op == "title") return json(window->windowTitle().toStdString());
  if (op == "current_monitor" || op == "monitor_from_point") return monitor_json(window->screen());
  if (op == "is_visible") return json(!window->isHidden());
  if (op == "is_focused") return json(window->isActiveWindow());
  if (op == "is_minimized") return json(window->isMinimized());
  if (op == "is_maximized") return json(window->isMaximized());
  if (op == "is_fullscreen") return json(window->isFullScreen());
  if (op == "is_enabled") return json(window->isEnabled());
  if (op == "is_decorated") return json(!(window->windowFlags() & Qt::FramelessWindowHint));
  if (op == "is_always_on_top") return json(bool(window->windowFlags() & Qt::WindowStaysOnTopHint));
  if (op == "is_resizable") return json(window->minimumSize() != window->maximumSize());
  if (op == "is_maximizable" || op == "is_minimizable" || op == "is_closable") return json(true);
  if (op == "theme") {
    const QColor window_colour = window->palette().color(QPalette::Window);
    return json(window_colour.lightness() < 128 ? "dark" : "light");
  }
  if (op == "internal_toggle_maximize") {
    if (window->isMaximized()) {
      window->showNormal();
    } else {
      window->showMaximized();
    }
    return json(nullptr);
  }
  return fail("Command plugin:window|" + std::string(op) + " not found");
}

Result<json> QtBridgeHost::webview_operation(std::string_view label, std::string_view op) {
  // Each window holds one web view, labelled like its window.
  if (op == "get_all_webviews") {
    json views = json::array();
    for (const auto& name : shell_.window_labels()) {
      views.push_back({{"label", name}, {"windowLabel", name}});
    }
    return views;
  }
  WebWindow* window = shell_.web_window(label);
  if (!window) return fail("webview not found");
  const qreal scale = window->devicePixelRatioF();
  if (op == "webview_size") return size_json(window->view()->size(), scale);
  if (op == "webview_position") return position_json(window->view()->pos(), scale);
  if (op == "internal_toggle_devtools") {
    window->open_devtools();
    return json(nullptr);
  }
  return fail("Command plugin:webview|" + std::string(op) + " not found");
}

Status QtBridgeHost::open_with_system(std::string_view address) {
  const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                 QUrl::StrictMode);
  if (!url.isValid()) return fail("the address is not valid");
  if (!QDesktopServices::openUrl(url)) return fail("no program could open the address");
  return {};
}

std::string QtBridgeHost::shell_version() { return qVersion(); }

bool QtBridgeHost::dispatch_command(std::string_view name, std::function<void(Status)> answer) {
  return tovrelunka::dispatch_command(name, std::move(answer));
}

}  // namespace tovrelunka
