#include "shell/src/lib/screen_capture_session.h"

#include <link.h>

#include <QGuiApplication>
#include <optional>
#include <string_view>

namespace tovrelunka {
namespace {

// The desktop portal's screen-cast interface, which the engine's PipeWire
// capturer talks to: its name is in the engine library only when the engine
// was built with that capturer (Debian's builds of Qt 6.4 and 6.8 are not).
constexpr std::string_view PORTAL_SCREEN_CAST = "org.freedesktop.portal.ScreenCast";

// Whether the web engine library, as this process has loaded it, holds
// `text` in its read-only data (where the compiler puts names like this).
// Only the library's read-only segments are read, in memory: a tenth of the
// file, and no file is opened.
bool engine_library_holds(std::string_view text) {
  struct Search {
    std::string_view text;
    bool found = false;
  } search{text};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("libQt6WebEngineCore.so") == std::string_view::npos) return 0;
        for (int i = 0; i < info->dlpi_phnum && !search->found; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || segment.p_flags != PF_R) continue;
          const std::string_view bytes(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                                       segment.p_memsz);
          search->found = bytes.find(search->text) != std::string_view::npos;
        }
        return 1;
      },
      &search);
  return search.found;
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
  if (!known) known = engine_library_holds(PORTAL_SCREEN_CAST);
  return *known;
}

ScreenCaptureRoute current_screen_capture_route() {
  return screen_capture_route(current_display_session(), engine_has_pipewire_capturer);
}

}  // namespace tovrelunka
