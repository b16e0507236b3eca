#include "shell/src/lib/screen_capture_session.h"

#include <link.h>

#include <QFile>
#include <QGuiApplication>
#include <optional>
#include <string_view>

namespace tovrelunka {
namespace {

// The desktop portal's screen-cast interface, which the engine's PipeWire
// capturer talks to: its name is in the engine library only when the engine
// was built with that capturer (Debian's builds of Qt 6.4 and 6.8 are not).
constexpr std::string_view PORTAL_SCREEN_CAST = "org.freedesktop.portal.ScreenCast";

// The file of the web engine library this process has loaded.
QString engine_library_path() {
  QString path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("libQt6WebEngineCore.so") == std::string_view::npos) return 0;
        *static_cast<QString*>(found) = QFile::decodeName(info->dlpi_name);
        return 1;
      },
      &path);
  return path;
}

bool file_contains(const QString& path, std::string_view text) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  if (size <= 0) return false;
  uchar* data = file.map(0, size);
  if (!data) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  const bool found = bytes.find(text) != std::string_view::npos;
  file.unmap(data);
  return found;
}

}  // namespace

DisplaySession current_display_session() {
  DisplaySession session;
  session.platform = QGuiApplication::platformName().toStdString();
  session.session_type = qEnvironmentVariable("XDG_SESSION_TYPE").toStdString();
  session.wayland_display = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  session.x_display = !qEnvironmentVariableIsEmpty("DISPLAY");
  return session;
}

bool engine_has_pipewire_capturer() {
  static std::optional<bool> known;
  if (!known) known = file_contains(engine_library_path(), PORTAL_SCREEN_CAST);
  return *known;
}

ScreenCaptureRoute current_screen_capture_route() {
  return screen_capture_route(current_display_session(), engine_has_pipewire_capturer);
}

}  // namespace tovrelunka
