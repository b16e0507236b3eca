/*
 * Shows the service's web notifications through the session bus's notification service, or in the
 * tray when there is no bus or the Notify call fails. install routes the profile's notifications
 * into present. present sends Notify and, once the service answers with an id, keeps the
 * notification in shown_ under that id. The service's signals come back through three slots:
 * ActivationToken stores a token in tokens_, ActionInvoked takes it and clicks the notification,
 * and NotificationClosed removes the entry and closes it toward the page. A close from the page
 * sends CloseNotification and drops the entry.
 */
#include "shell/src/lib/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

#include "markup.h"
#include "page_policy.h"
#include "test_events.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

constexpr char SERVICE[] = "org.freedesktop.Notifications";
constexpr char PATH[] = "/org/freedesktop/Notifications";
constexpr char INTERFACE[] = "org.freedesktop.Notifications";
// The action a notification service reports for a click on the notification itself.
constexpr char DEFAULT_ACTION[] = "default";

// Every message here goes to the same service object and interface; only the method name differs.
QDBusMessage call(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                        QString::fromLatin1(INTERFACE),
                                        QString::fromLatin1(method));
}

}  // namespace

DesktopNotifications::DesktopNotifications(
    std::function<bool(const QString&, const QString&)> show_in_tray,
    std::function<void(const Activation&)> bring_forward, QObject* parent)
    : QObject(parent),
      show_in_tray_(std::move(show_in_tray)),
      bring_forward_(std::move(bring_forward)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus no signal is connected and server_reads_markup_ stays false; present
  // then goes straight to the tray.
  if (!bus.isConnected()) return;
  bus.connect(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
              QString::fromLatin1(INTERFACE), QStringLiteral("ActionInvoked"), this,
              SLOT(action_invoked(uint, QString)));
  // Sent just before ActionInvoked: the token that lets the window the click
  // brings forward take the focus on Wayland.
  bus.connect(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
              QString::fromLatin1(INTERFACE), QStringLiteral("ActivationToken"), this,
              SLOT(activation_token(uint, QString)));
  bus.connect(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
              QString::fromLatin1(INTERFACE), QStringLiteral("NotificationClosed"), this,
              SLOT(notification_closed(uint, uint)));
  // Whether the service reads bodies as markup decides how text is escaped.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call("GetCapabilities")), this);
  // Until this answer comes, server_reads_markup_ is false, so bodies sent before it are built as
  // for a service without markup.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QStringList> reply = *w;
    if (!reply.isError())
      server_reads_markup_ = reply.value().contains(QStringLiteral("body-markup"));
    w->deleteLater();
  });
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::install(QWebEngineProfile* profile) {
  // The presenter holds only a QPointer, so once this object is destroyed the profile's
  // notifications are dropped instead of reaching a dangling pointer.
  QPointer<DesktopNotifications> self(this);
  profile->setNotificationPresenter([self](std::unique_ptr<QWebEngineNotification> notification) {
    if (self) self->present(std::move(notification));
  });
}

void DesktopNotifications::present(std::unique_ptr<QWebEngineNotification> notification) {
  // Only the service was granted notifications; anything else is dropped.
  if (!is_service_origin(to_std(notification->origin()))) return;

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    show_in_tray(std::move(notification));
    return;
  }
  // A notification with the tag of one still shown replaces it.
  uint replaces = 0;
  // replaces stays 0 when nothing matches, which asks the service for a new notification.
  for (auto& [id, shown] : shown_) {
    if (shown->matches(notification.get())) {
      replaces = id;
      break;
    }
  }
  QDBusMessage message = call("Notify");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tovrelunka-rizi"));
  // The arguments go in the order Notify takes them: application name, replaced id, icon, summary,
  // body, actions as key/label pairs, hints, and the expire timeout, where -1 leaves the timeout
  // to the service.
  message << QStringLiteral("Tovrelunka Rizi") << replaces << QStringLiteral("tovrelunka-rizi")
          << notification->title()
          << QString::fromStdString(desktop_notification_body(notification->message().toStdString(),
                                                              server_reads_markup_))
          << QStringList{QString::fromLatin1(DEFAULT_ACTION), QStringLiteral("Open")} << hints
          << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
  // The shared pointer lets the reply lambda, which must be copyable, own the notification until
  // the answer comes.
  auto pending = std::make_shared<std::unique_ptr<QWebEngineNotification>>(std::move(notification));
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, pending, replaces](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            if (reply.isError()) {
              // No notification service on this desktop: the tray shows it.
              show_in_tray(std::move(*pending));
              return;
            }
            // The raw pointer is taken before the move into shown_, so the close connection and
            // show() below can still reach the notification.
            QWebEngineNotification* shown = pending->get();
            const uint id = reply.value();
            // If the service answers with a new id, the replaced entry is dropped here. If it
            // keeps the id, the assignment below frees the old notification instead.
            if (replaces != 0 && replaces != id) shown_.erase(replaces);
            shown_[id] = std::move(*pending);
            // The page learns when it closes the notification itself.
            connect(shown, &QWebEngineNotification::closed, this, [this, id] {
              auto it = shown_.find(id);
              if (it == shown_.end()) return;
              QDBusMessage close = call("CloseNotification");
              close << id;
              QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
              // release and then deleteLater, so the notification that emitted closed is deleted
              // only after its own signal returns.
              it->second.release()->deleteLater();
              shown_.erase(it);
            });
            shown->show();
            if (test_events_enabled())
              test_event("notification", {{"state", "shown"}, {"via", "desktop"}});
          });
}

void DesktopNotifications::show_in_tray(std::unique_ptr<QWebEngineNotification> notification) {
  // With no tray callback, or when it reports no tray icon, the notification is dropped and freed
  // here.
  if (!show_in_tray_ || !show_in_tray_(notification->title(), notification->message())) return;
  notification->show();
  // Replacing in_tray_ frees the previous tray notification, so only the last one can still be
  // clicked.
  in_tray_ = std::move(notification);
  if (test_events_enabled()) test_event("notification", {{"state", "shown"}, {"via", "tray"}});
}

void DesktopNotifications::tray_message_clicked() {
  // A tray message carries no activation token, so an empty Activation is passed.
  if (in_tray_) clicked(in_tray_.get(), {});
}

void DesktopNotifications::clicked(QWebEngineNotification* notification, const Activation& activation) {
  notification->click();
  if (test_events_enabled())
    test_event("notification", {{"state", "clicked"}, {"activation-token", activation.token.empty() ? "0" : "1"}});
  if (bring_forward_) bring_forward_(activation);
}

void DesktopNotifications::activation_token(uint id, const QString& token) {
  // Kept only for a notification of ours, and only until its action comes.
  if (shown_.count(id) == 0 || token.isEmpty() || token.size() > 4096) return;
  tokens_[id] = token.toStdString();
}

void DesktopNotifications::action_invoked(uint id, const QString& action) {
  Activation activation;
  // The token is taken out before the action is checked, so it is used at most once, even when the
  // action is not the default one or the id is unknown.
  if (auto token = tokens_.find(id); token != tokens_.end()) {
    activation.token = std::move(token->second);
    tokens_.erase(token);
  }
  auto it = shown_.find(id);
  // Only the "default" action, a click on the notification itself, counts; any other action key is
  // ignored.
  if (it == shown_.end() || action != QLatin1String(DEFAULT_ACTION)) return;
  clicked(it->second.get(), activation);
}

void DesktopNotifications::notification_closed(uint id, uint) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  // Taken out of the list first: closing tells the page, which may answer
  // with its own close.
  std::unique_ptr<QWebEngineNotification> notification = std::move(it->second);
  shown_.erase(it);
  // A token whose action never came is dropped together with the notification.
  tokens_.erase(id);
  notification->close();
}

}  // namespace tovrelunka
