// The tray facility on Qt: QSystemTrayIcon with a QMenu. On Linux Qt exports
// the icon as a StatusNotifierItem when a tray host is on the session bus,
// and otherwise waits for an XEmbed tray; neither case is a failure.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "tray.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tovrelunka {

class QtTray : public QObject, public TrayFacility {
  Q_OBJECT
 public:
  QtTray();
  ~QtTray() override;

  Result<MenuItemHandle> create_menu_item(const MenuItemSpec& item) override;
  Result<MenuHandle> create_menu(const std::vector<MenuItemHandle>& items) override;
  Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) override;
  Status create_tray_icon(TrayIconSpec settings) override;

  // Changes the icon's tooltip.
  void set_tooltip(const std::string& text);

  // Removes the icon from the tray (at exit).
  void remove_icon();

  // Shows a message by the icon; false when there is no icon to show it.
  bool show_message(const QString& title, const QString& body);
  // Called when the last message shown is clicked.
  std::function<void()> on_message_clicked;

 private:
  std::vector<QAction*> items_;
  std::vector<std::unique_ptr<QMenu>> menus_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  TrayIconSpec settings_;
};

}  // namespace tovrelunka
