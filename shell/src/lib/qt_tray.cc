/*
 * Implements the tray facility on Qt. Menu items and menus are built first and kept in vectors,
 * each named by a 1-based handle. create_tray_icon then picks a menu by handle and builds the icon
 * from an RGBA image, which decode_png can make from PNG bytes. It routes menu choices, tray
 * clicks and message clicks to the callbacks in the stored settings or to on_message_clicked.
 * Items are QActions parented to the tray, while menus and the icon are owned through unique_ptr,
 * so items and their menu must exist before the icon that refers to them.
 */
#include "shell/src/lib/qt_tray.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <iterator>
#include <string>

#include "test_events.h"

namespace tovrelunka {
namespace {

TrayEvent to_tray_event(QSystemTrayIcon::ActivationReason reason) {
  // Qt reports completed clicks: a left-button release as Trigger, a right
  // click as Context (the menu opens), a middle click, and a double click as
  // an extra report after its releases.
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return {TrayEventKind::Click, MouseButton::Left, ButtonState::Up};
    case QSystemTrayIcon::Context:
      return {TrayEventKind::Click, MouseButton::Right, ButtonState::Up};
    case QSystemTrayIcon::MiddleClick:
      return {TrayEventKind::Click, MouseButton::Middle, ButtonState::Up};
    case QSystemTrayIcon::DoubleClick:
      return {TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Up};
    case QSystemTrayIcon::Unknown:
      break;
  }
  // Unknown, or any reason the switch does not name, reports a Move with the left button.
  return {TrayEventKind::Move, MouseButton::Left, ButtonState::Up};
}

}  // namespace

QtTray::QtTray() = default;

QtTray::~QtTray() { remove_icon(); }

// The handle is the item's 1-based position in items_: the first item is 1, the third is 3.
Result<MenuItemHandle> QtTray::create_menu_item(const MenuItemSpec& item) {
  // Labels are set as plain text: "&" would otherwise mark an accelerator.
  auto* action = new QAction(QString::fromStdString(item.label).replace('&', "&&"), this);
  // The item's id rides in the action's data and comes back to on_menu_event when the menu reports
  // the action triggered.
  action->setData(QString::fromStdString(item.id));
  action->setEnabled(item.enabled);
  items_.push_back(action);
  return static_cast<MenuItemHandle>(items_.size());
}

// One bad handle fails the whole call, and the partly built menu goes with its unique_ptr; an item
// may appear in several menus.
Result<MenuHandle> QtTray::create_menu(const std::vector<MenuItemHandle>& items) {
  auto menu = std::make_unique<QMenu>();
  for (auto handle : items) {
    // With 3 items, handles 1 to 3 pass, and 0 or 4 fails.
    if (handle < 1 || static_cast<size_t>(handle) > items_.size()) return fail("unknown menu item");
    menu->addAction(items_[static_cast<size_t>(handle) - 1]);
  }
  menus_.push_back(std::move(menu));
  return static_cast<MenuHandle>(menus_.size());
}

// Converted to RGBA8888 so each pixel is 4 bytes, then copied line by line, width*4 bytes per
// line: a 16×16 image gives 16 lines of 64 bytes, 1024 in all.
Result<RgbaImage> QtTray::decode_png(std::span<const std::uint8_t> png) {
  QImage image;
  if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) {
    return fail("the tray image is not a valid PNG");
  }
  image = image.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(image.width());
  out.height = static_cast<std::uint32_t>(image.height());
  out.pixels.reserve(out.width * out.height * 4);
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = image.constScanLine(y);
    out.pixels.insert(out.pixels.end(), row, row + out.width * 4);
  }
  return out;
}

Status QtTray::create_tray_icon(TrayIconSpec settings) {
  // The menu handle is checked before any state changes, so a failure leaves the tray as it was.
  if (settings.menu < 1 || static_cast<size_t>(settings.menu) > menus_.size()) return fail("unknown menu");
  // Stored first: the image below reads the stored pixels, and the connected lambdas read
  // settings_ on every event.
  settings_ = std::move(settings);
  QImage image(settings_.image.pixels.data(), static_cast<int>(settings_.image.width),
               static_cast<int>(settings_.image.height), static_cast<int>(settings_.image.width * 4),
               QImage::Format_RGBA8888);
  // The QImage only wraps the stored buffer, so copy() gives the pixmap pixels of its own.
  QIcon icon(QPixmap::fromImage(image.copy()));
  // A single-colour picture the system may recolour; platforms without the
  // notion show it unchanged.
  icon.setIsMask(settings_.template_image);

  // The menu stays owned by menus_; the icon only borrows it.
  QMenu* menu = menus_[static_cast<size_t>(settings_.menu) - 1].get();
  // A later call replaces icon_, which deletes the earlier icon.
  icon_ = std::make_unique<QSystemTrayIcon>(icon);
  icon_->setObjectName(QString::fromStdString(settings_.id));
  icon_->setToolTip(QString::fromStdString(settings_.tooltip));
  icon_->setContextMenu(menu);
  connect(menu, &QMenu::triggered, this, [this](QAction* action) {
    if (test_events_enabled()) test_event("tray", {{"item", action->data().toString().toStdString()}});
    if (settings_.on_menu_event) settings_.on_menu_event(action->data().toString().toStdString());
  });
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (test_events_enabled()) {
              // Indexed by the enum's values (Unknown 0, Context 1, DoubleClick 2, Trigger 3,
              // MiddleClick 4); a value past the end is named "unknown".
              static constexpr const char* NAMES[] = {"unknown", "context", "double", "trigger", "middle"};
              const auto i = static_cast<std::size_t>(reason);
              test_event("tray", {{"reason", i < std::size(NAMES) ? NAMES[i] : "unknown"}});
            }
            if (settings_.on_tray_event) settings_.on_tray_event(to_tray_event(reason));
          });
  connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, [this] {
    if (on_message_clicked) on_message_clicked();
  });
  icon_->show();
  return {};
}

bool QtTray::show_message(const QString& title, const QString& body) {
  // Also false when the platform cannot show messages; the message reuses the icon's own picture.
  if (!icon_ || !QSystemTrayIcon::supportsMessages()) return false;
  icon_->showMessage(title, body, icon_->icon());
  return true;
}

void QtTray::set_tooltip(const std::string& text) {
  settings_.tooltip = text;
  if (icon_) icon_->setToolTip(QString::fromStdString(text));
}

void QtTray::remove_icon() {
  // Hidden before it is destroyed; with no icon, as on a second call or from the destructor after
  // an earlier removal, nothing happens.
  if (icon_) icon_->hide();
  icon_.reset();
}

}  // namespace tovrelunka
