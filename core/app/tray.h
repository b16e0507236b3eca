// The tray icon: its menu, its picture and what its clicks do. The tray
// facility itself (the platform's icon) is reached through TrayFacility so
// that the decisions here are tested without a desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "shell_app.h"

namespace tovrelunka {

inline constexpr char TRAY_ID[] = "main-tray";
inline constexpr char TRAY_TOOLTIP[] = "Tovrelunka Rizi";
inline constexpr char TOGGLE_ITEM_ID[] = "toggle";
inline constexpr char TOGGLE_ITEM_LABEL[] = "Show / hide";
inline constexpr char QUIT_ITEM_ID[] = "quit";
inline constexpr char QUIT_ITEM_LABEL[] = "Quit Tovrelunka";

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, RGBA
};

struct MenuItemSpec {
  std::string id;
  std::string label;
  bool enabled = true;
};

using MenuHandle = int;
using MenuItemHandle = int;

struct TrayIconSpec {
  std::string id;
  RgbaImage image;
  bool template_image = false;
  std::string tooltip;
  MenuHandle menu = 0;
  bool show_menu_on_left_click = true;
  std::function<void(std::string_view item_id)> on_menu_event;
  std::function<void(const TrayEvent&)> on_tray_event;
};

// The platform's tray and menus. It keeps what it creates alive until the
// program ends and removes the icon at exit.
class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  virtual Result<MenuItemHandle> create_menu_item(const MenuItemSpec& item) = 0;
  virtual Result<MenuHandle> create_menu(const std::vector<MenuItemHandle>& items) = 0;
  virtual Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) = 0;
  virtual Status create_tray_icon(TrayIconSpec settings) = 0;
};

// Creates the menu, decodes `tray_png` and creates the icon, in that order;
// the first error ends it.
Status build_tray(ShellApp& app, TrayFacility& tray, std::span<const std::uint8_t> tray_png);

// A left-button release toggles the main window; every other event is ignored.
void handle_tray_event(ShellApp& app, const TrayEvent& event);

// "quit" ends the program, "toggle" toggles the main window; other ids are ignored.
void handle_menu_event(ShellApp& app, std::string_view item_id);

// Hides a visible main window (a minimized one counts as visible), or shows
// it and gives it the focus. Failures are ignored.
void toggle_main_window(ShellApp& app);

}  // namespace tovrelunka
