// Web notifications of the service shown as desktop notifications: through
// the desktop notification service on the session bus
// (org.freedesktop.Notifications), or, where there is none, as a message of
// the tray icon. Clicking one tells the page and brings the main window
// forward.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell_app.h"

class QWebEngineNotification;
class QWebEngineProfile;

namespace tovrelunka {

class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  // `show_in_tray(title, body)` shows a tray message and answers false when
  // there is no tray icon; `tray_clicked` is to be called when such a message
  // is clicked. `bring_forward` shows and focuses the main window, with the
  // activation token the notification service gave for the click (if any).
  DesktopNotifications(std::function<bool(const QString&, const QString&)> show_in_tray,
                       std::function<void(const Activation&)> bring_forward,
                       QObject* parent = nullptr);
  ~DesktopNotifications() override;

  // Makes this the profile's notification presenter.
  void install(QWebEngineProfile* profile);

  void present(std::unique_ptr<QWebEngineNotification> notification);
  void tray_message_clicked();

 private Q_SLOTS:
  void activation_token(uint id, const QString& token);
  void action_invoked(uint id, const QString& action);
  void notification_closed(uint id, uint reason);

 private:
  void show_in_tray(std::unique_ptr<QWebEngineNotification> notification);
  void clicked(QWebEngineNotification* notification, const Activation& activation);

  std::function<bool(const QString&, const QString&)> show_in_tray_;
  std::function<void(const Activation&)> bring_forward_;
  // Activation tokens the service sent for a click, until its action comes.
  std::map<uint, std::string> tokens_;
  bool server_reads_markup_ = false;
  // Shown through the notification service, by its id there.
  std::map<uint, std::unique_ptr<QWebEngineNotification>> shown_;
  // The last one shown as a tray message (the tray shows one at a time).
  std::unique_ptr<QWebEngineNotification> in_tray_;
};

}  // namespace tovrelunka
