// The web engine's permission requests and its choice of what to share, the
// same for the program on every Qt version it builds with. The differences
// between engine versions live here and nowhere else:
//   Qt 6.4  a permission request is a signal with the origin and a feature,
//           answered on the page; a screen capture always takes the first
//           screen whole (there is no choice of source).
//   Qt 6.8  a permission request is a QWebEnginePermission, answered on
//           itself; a profile may remember answers (in memory or on disk);
//           a screen capture first asks which screen or window to share
//           (desktopMediaRequested), then asks for the permission.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "page_policy.h"

class QObject;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace tovrelunka {

// One permission request as the program sees it; `answer` must be called
// once (later is fine: a dialog may ask the user first).
struct PermissionRequest {
  QUrl origin;
  PageFeature feature = PageFeature::Other;
  std::function<void(bool grant)> answer;
};

// Calls `decide` for every permission request of `page`, for as long as
// `context` lives.
void connect_permission_requests(QWebEnginePage* page, QObject* context,
                                 std::function<void(PermissionRequest)> decide);

// The profile remembers no answer, neither on disk nor for the session:
// every request reaches the program and is decided afresh.
void remember_no_permissions(QWebEngineProfile* profile);

// Tells the engine that `origin` holds the camera and microphone grant, so
// that its pages' WebRTC connections offer the machine's addresses rather
// than ".local" names. The engine asks only this grant when it sets up a
// connection; every capture request still reaches the program.
//   Qt 6.4  the grant stays in the profile for the rest of the run, keyed
//           by origin; its only way in is the answer to a media request on
//           `page`, so it is given once, before any page could have a
//           request waiting.
//   Qt 6.8  the grant goes into the profile's store (memory only, see
//           remember_no_permissions) and the first document of `origin`
//           that consults it takes it over for its own lifetime: it is
//           given again at every load of a document of `origin`.
void grant_media_ahead(QWebEnginePage* page, const QUrl& origin);

// Whether grant_media_ahead must be given at every load of the origin's
// documents (Qt 6.8) rather than once (Qt 6.4).
bool media_grant_ahead_per_load();

// What the user answered in the chooser of what to share: nothing, or the
// name of the screen or window that is now shared.
struct ShareChoice {
  bool shared = false;
  QString kind;  // "screen" or "window"
  QString name;
};

// Whether this engine lets the user choose which screen or window to share
// (Qt 6.8). When it does, the screen-capture permission request follows the
// user's choice and needs no second question.
bool engine_offers_share_sources();

// Where the engine lets the user choose (see above), connects its request
// for a source on `page`: when `may_ask` answers false the request is
// refused at once, otherwise the chooser (share_chooser.h) opens as a dialog
// of `parent` naming `host`, and `answered` gets the user's choice. No
// request is ever left unanswered (the engine would then take the first
// screen). Does nothing on an engine without the request.
void connect_share_source_requests(QWebEnginePage* page, QWidget* parent,
                                   std::function<bool()> may_ask, std::function<QString()> host,
                                   std::function<void(const ShareChoice&)> answered);

}  // namespace tovrelunka
