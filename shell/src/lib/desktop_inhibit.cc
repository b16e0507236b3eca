/*
 * Turns the call state that CallInhibit reports into session-bus requests: capture_changed and
 * program_ending each ask call_ for an action, and apply either starts an inhibition or releases
 * it. inhibit sends two asynchronous requests, one to the screen saver and one to the portal. It
 * keeps their cookie and request handle only if the inhibition they answer is still held and still
 * the newest by generation number. release gives back whatever was kept, without waiting or, at
 * program end, blocking for each answer.
 */
#include "shell/src/lib/desktop_inhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "test_events.h"

namespace tovrelunka {
namespace {

constexpr char SCREENSAVER_SERVICE[] = "org.freedesktop.ScreenSaver";
constexpr char SCREENSAVER_PATH[] = "/org/freedesktop/ScreenSaver";
constexpr char PORTAL_SERVICE[] = "org.freedesktop.portal.Desktop";
constexpr char PORTAL_PATH[] = "/org/freedesktop/portal/desktop";
constexpr char PORTAL_INHIBIT[] = "org.freedesktop.portal.Inhibit";
constexpr char PORTAL_REQUEST[] = "org.freedesktop.portal.Request";
// The portal's flag for "the session must not go idle" (no blanking, no lock).
constexpr uint PORTAL_IDLE = 8;
// How long the program's end waits for the desktop to take a release.
constexpr int RELEASE_AT_END_MS = 1000;

QDBusMessage method(const char* service, const QString& path, const char* interface,
                    const char* name) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(service), path,
                                        QString::fromLatin1(interface), QString::fromLatin1(name));
}

// With wait set, the call blocks for at most RELEASE_AT_END_MS, so a release sent as the program
// ends reaches the desktop before exit; otherwise the message goes out and its reply is not read.
void send(const QDBusMessage& message, bool wait) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (wait) {
    bus.call(message, QDBus::Block, RELEASE_AT_END_MS);
  } else {
    bus.asyncCall(message);
  }
}

// The screen saver's UnInhibit takes the cookie its Inhibit answered with.
QDBusMessage uninhibit(uint cookie) {
  QDBusMessage message =
      method(SCREENSAVER_SERVICE, QString::fromLatin1(SCREENSAVER_PATH), SCREENSAVER_SERVICE, "UnInhibit");
  message << cookie;
  return message;
}

// The portal inhibition lasts as long as its request object, so closing that handle ends it.
QDBusMessage close_request(const QString& handle) {
  return method(PORTAL_SERVICE, handle, PORTAL_REQUEST, "Close");
}

void inhibit_event(const char* state) {
  if (test_events_enabled()) test_event("inhibit", {{"state", state}});
}

}  // namespace

DesktopInhibit::DesktopInhibit(QString application, QObject* parent)
    : QObject(parent), application_(std::move(application)) {}

void DesktopInhibit::capture_changed(const std::string& window, const CaptureKinds& kinds) {
  apply(call_.capture_changed(window, kinds));
}

// ending=true makes release block for the desktop's answers instead of sending and returning.
void DesktopInhibit::program_ending() { apply(call_.program_ending(), true); }

void DesktopInhibit::apply(InhibitAction action, bool ending) {
  switch (action) {
    case InhibitAction::Inhibit:
      inhibit();
      break;
    case InhibitAction::Release:
      release(ending);
      break;
    case InhibitAction::None:
      break;
  }
}

void DesktopInhibit::inhibit() {
  held_ = true;
  // Each inhibition gets a new number that the reply handlers below compare. For example, with
  // inhibit (1), release, inhibit (2), the late reply for 1 finds generation_ at 2 and gives its
  // cookie back.
  const unsigned generation = ++generation_;
  inhibit_event("on");
  QDBusConnection bus = QDBusConnection::sessionBus();
  // held_ and the event are set before this check, so with no bus the state still reads as held,
  // and a later release finds nothing to give back.
  if (!bus.isConnected()) return;
  const QString reason = QString::fromLatin1(CALL_INHIBIT_REASON);

  QDBusMessage screensaver =
      method(SCREENSAVER_SERVICE, QString::fromLatin1(SCREENSAVER_PATH), SCREENSAVER_SERVICE, "Inhibit");
  screensaver << application_ << reason;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(screensaver), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            // A failed call, such as one to a missing service, leaves cookie_ empty, so release
            // sends nothing to the screen saver.
            if (reply.isError()) return;
            // Released (or a newer call begun) while the desktop answered:
            // this inhibition is over already.
            if (!held_ || generation != generation_) {
              send(uninhibit(reply.value()), false);
              return;
            }
            cookie_ = reply.value();
          });

  // The portal: no parent window named (the call holds for the session),
  // the idle flag, and the reason.
  QDBusMessage portal =
      method(PORTAL_SERVICE, QString::fromLatin1(PORTAL_PATH), PORTAL_INHIBIT, "Inhibit");
  portal << QString() << PORTAL_IDLE << QVariantMap{{QStringLiteral("reason"), reason}};
  auto* portal_watcher = new QDBusPendingCallWatcher(bus.asyncCall(portal), this);
  connect(portal_watcher, &QDBusPendingCallWatcher::finished, this,
          [this, generation](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) return;
            const QString handle = reply.value().path();
            if (!held_ || generation != generation_) {
              send(close_request(handle), false);
              return;
            }
            portal_request_ = handle;
          });
}

void DesktopInhibit::release(bool wait) {
  // held_ is cleared even when no answer has come yet, so a reply still on its way finds it false
  // and gives its own inhibition back.
  held_ = false;
  inhibit_event("off");
  if (!QDBusConnection::sessionBus().isConnected()) return;
  if (cookie_) send(uninhibit(*cookie_), wait);
  if (!portal_request_.isEmpty()) send(close_request(portal_request_), wait);
  // Cleared after sending, so a second release, or one after a failed inhibit, sends nothing.
  cookie_.reset();
  portal_request_.clear();
}

}  // namespace tovrelunka
