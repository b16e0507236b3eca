#include "tray.h"

#include "app_lifecycle.h"
#include "config.h"

namespace tovrelunka {

Status build_tray(ShellApp& app, TrayFacility& tray, std::span<const std::uint8_t> tray_png) {
  auto toggle = tray.create_menu_item({TOGGLE_ITEM_ID, TOGGLE_ITEM_LABEL, true});
  if (!toggle) return std::unexpected(toggle.error());
  auto quit = tray.create_menu_item({QUIT_ITEM_ID, QUIT_ITEM_LABEL, true});
  if (!quit) return std::unexpected(quit.error());
  auto menu = tray.create_menu({*toggle, *quit});
  if (!menu) return std::unexpected(menu.error());
  auto image = tray.decode_png(tray_png);
  if (!image) return std::unexpected(image.error());

  TrayIconSpec icon;
  icon.id = TRAY_ID;
  icon.image = std::move(*image);
  icon.template_image = true;
  icon.tooltip = TRAY_TOOLTIP;
  icon.menu = *menu;
  icon.show_menu_on_left_click = false;
  icon.on_menu_event = [&app](std::string_view id) { handle_menu_event(app, id); };
  icon.on_tray_event = [&app](const TrayEvent& event) { handle_tray_event(app, event); };
  return tray.create_tray_icon(std::move(icon));
}

void handle_tray_event(ShellApp& app, const TrayEvent& event) {
  if (event.kind == TrayEventKind::Click && event.button == MouseButton::Left &&
      event.state == ButtonState::Up) {
    toggle_main_window(app);
  }
}

void handle_menu_event(ShellApp& app, std::string_view item_id) {
  if (item_id == QUIT_ITEM_ID) {
    exit_app(app);
  } else if (item_id == TOGGLE_ITEM_ID) {
    toggle_main_window(app);
  }
}

void toggle_main_window(ShellApp& app) {
  Window* window = app.window_by_label(MAIN_WINDOW_LABEL);
  if (!window) return;
  auto visible = window->is_visible();
  if (visible && *visible) {
    (void)window->hide();
    return;
  }
  (void)window->show();
  (void)window->set_focus({});
}

}  // namespace tovrelunka
