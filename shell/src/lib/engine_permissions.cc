#include "shell/src/lib/engine_permissions.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEngineDesktopMediaRequest>
#include <QWebEnginePermission>

#include "shell/src/lib/share_chooser.h"
#endif

namespace tovrelunka {

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Qt 6.8: QWebEnginePermission, the profile's remembered answers, and the
// choice of a screen or window before a screen capture.
namespace {

PageFeature page_feature(QWebEnginePermission::PermissionType type) {
  using Type = QWebEnginePermission::PermissionType;
  switch (type) {
    case Type::Notifications:
      return PageFeature::Notifications;
    case Type::Geolocation:
      return PageFeature::Geolocation;
    case Type::MediaAudioCapture:
      return PageFeature::MicrophoneCapture;
    case Type::MediaVideoCapture:
      return PageFeature::CameraCapture;
    case Type::MediaAudioVideoCapture:
      return PageFeature::MicrophoneAndCameraCapture;
    case Type::DesktopVideoCapture:
      return PageFeature::ScreenCapture;
    case Type::DesktopAudioVideoCapture:
      return PageFeature::ScreenAndAudioCapture;
    case Type::MouseLock:
      return PageFeature::MouseLock;
    // The engine asks this both for reading the clipboard and for writing
    // to it through the asynchronous clipboard interface.
    case Type::ClipboardReadWrite:
      return PageFeature::ClipboardReadWrite;
    case Type::LocalFontsAccess:
      return PageFeature::LocalFonts;
    case Type::Unsupported:
      break;
  }
  return PageFeature::Other;
}

}  // namespace

void connect_permission_requests(QWebEnginePage* page, QObject* context,
                                 std::function<void(PermissionRequest)> decide) {
  QObject::connect(page, &QWebEnginePage::permissionRequested, context,
                   [decide = std::move(decide)](QWebEnginePermission permission) {
                     decide({permission.origin(), page_feature(permission.permissionType()),
                             [permission](bool grant) {
                               if (grant) {
                                 permission.grant();
                               } else {
                                 permission.deny();
                               }
                             }});
                   });
}

void remember_no_permissions(QWebEngineProfile* profile) {
  // A named profile's default stores answers on disk; "ask every time"
  // keeps none, not even for the session.
  profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
}

void grant_media_ahead(QWebEnginePage* page, const QUrl& origin) {
  // The engine keeps camera and microphone apart (a combined grant is not
  // stored); a grant asked through the profile, not a request, belongs to
  // no document until one of the origin consults it.
  QWebEngineProfile* profile = page->profile();
  profile->queryPermission(origin, QWebEnginePermission::PermissionType::MediaAudioCapture).grant();
  profile->queryPermission(origin, QWebEnginePermission::PermissionType::MediaVideoCapture).grant();
}

bool media_grant_ahead_per_load() { return true; }

bool engine_offers_share_sources() { return true; }

void connect_share_source_requests(QWebEnginePage* page, QWidget* parent,
                                   std::function<bool()> may_ask, std::function<QString()> host,
                                   std::function<void(const ShareChoice&)> answered) {
  // Unanswered, the engine would capture its first screen once the request
  // is gone: every request is answered here or by the chooser.
  QObject::connect(page, &QWebEnginePage::desktopMediaRequested, parent,
                   [parent, may_ask = std::move(may_ask), host = std::move(host),
                    answered = std::move(answered)](const QWebEngineDesktopMediaRequest& request) {
                     if (!may_ask()) {
                       request.cancel();
                       answered({});
                       return;
                     }
                     ShareChooser::ask(parent, request, host(), answered);
                   });
}

#else
// Qt 6.4: the page's feature signal and its answer on the page; answers are
// never remembered; the engine captures the first screen whole.
namespace {

PageFeature page_feature(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Notifications:
      return PageFeature::Notifications;
    case QWebEnginePage::Geolocation:
      return PageFeature::Geolocation;
    case QWebEnginePage::MediaAudioCapture:
      return PageFeature::MicrophoneCapture;
    case QWebEnginePage::MediaVideoCapture:
      return PageFeature::CameraCapture;
    case QWebEnginePage::MediaAudioVideoCapture:
      return PageFeature::MicrophoneAndCameraCapture;
    case QWebEnginePage::DesktopVideoCapture:
      return PageFeature::ScreenCapture;
    case QWebEnginePage::DesktopAudioVideoCapture:
      return PageFeature::ScreenAndAudioCapture;
    case QWebEnginePage::MouseLock:
      return PageFeature::MouseLock;
  }
  return PageFeature::Other;
}

}  // namespace

void connect_permission_requests(QWebEnginePage* page, QObject* context,
                                 std::function<void(PermissionRequest)> decide) {
  QObject::connect(
      page, &QWebEnginePage::featurePermissionRequested, context,
      [page, decide = std::move(decide)](const QUrl& origin, QWebEnginePage::Feature feature) {
        QPointer<QWebEnginePage> alive = page;
        decide({origin, page_feature(feature), [alive, origin, feature](bool grant) {
                  if (!alive) return;
                  alive->setFeaturePermission(origin, feature,
                                              grant ? QWebEnginePage::PermissionGrantedByUser
                                                    : QWebEnginePage::PermissionDeniedByUser);
                }});
      });
}

void remember_no_permissions(QWebEngineProfile*) {}

void grant_media_ahead(QWebEnginePage* page, const QUrl& origin) {
  page->setFeaturePermission(origin, QWebEnginePage::MediaAudioVideoCapture,
                             QWebEnginePage::PermissionGrantedByUser);
}

bool media_grant_ahead_per_load() { return false; }

bool engine_offers_share_sources() { return false; }

void connect_share_source_requests(QWebEnginePage*, QWidget*, std::function<bool()>,
                                   std::function<QString()>, std::function<void(const ShareChoice&)>) {}
#endif

}  // namespace tovrelunka
