#include "shell/src/lib/page_permissions.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "page_policy.h"
#include "test_events.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/screen_capture_session.h"
#include "shell/src/lib/window_notice.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

// A test build's event for a permission request (core/test_events.h).
void permission_event(const std::string& window, const QUrl& origin, PageFeature feature,
                      const char* decision) {
  if (!test_events_enabled()) return;
  test_event("permission", {{"window", window},
                            {"feature", page_feature_name(feature)},
                            {"origin", test_event_address(to_std(origin))},
                            {"decision", decision}});
}

bool is_screen_capture(PageFeature feature) {
  return feature == PageFeature::ScreenCapture || feature == PageFeature::ScreenAndAudioCapture;
}

}  // namespace

PagePermissions::PagePermissions(WebWindow* window)
    : QObject(window), window_(window), page_(window->view()->page()), label_(window->label()) {
  connect_permission_requests(page_, this,
                              [this](PermissionRequest request) { decide_permission(std::move(request)); });
  // Where the engine lets the user choose which screen or window to share,
  // only the service's own page gets the chooser; the permission request
  // that follows is still judged on the requesting document's origin.
  connect_share_source_requests(
      page_, window_, [this] { return may_choose_share_source(); },
      [this] { return page_->url().host(); },
      [this](const ShareChoice& choice) { share_source_answered(choice); });
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (!media_granted_ahead_ || (media_grant_ahead_per_load() && is_service_origin(to_std(info.url()))))
      grant_media_ahead();
  });
}

std::string PagePermissions::top_level_address() const { return to_std(page_->url()); }

void PagePermissions::decide_permission(PermissionRequest request) {
  // Every request gets an answer; nothing is remembered here, so the next
  // request is decided afresh.
  bool grant = grant_page_feature(request.feature, to_std(request.origin), top_level_address());
  if (grant && is_screen_capture(request.feature) &&
      current_screen_capture_route() == ScreenCaptureRoute::Unavailable) {
    refuse_screen_capture(std::move(request));
    return;
  }
  if (grant && is_screen_capture(request.feature)) {
    if (!engine_offers_share_sources()) {
      permission_event(label_, request.origin, request.feature, "asking");
      ask_screen_capture(std::move(request));
      return;
    }
    // The user has just picked a screen or window in the chooser: that was
    // the question. A request without a pick before it is refused.
    grant = share_source_chosen_;
  }
  if (is_screen_capture(request.feature)) share_source_chosen_ = false;
  permission_event(label_, request.origin, request.feature, grant ? "granted" : "denied");
  request.answer(grant);
}

void PagePermissions::refuse_screen_capture(PermissionRequest request) {
  // This session cannot capture the screen with this engine (a Wayland
  // session): the page learns at once (NotAllowedError), no consent is
  // asked for what could not be shared, and the window says why.
  permission_event(label_, request.origin, request.feature, "unavailable");
  request.answer(false);
  show_screen_capture_unavailable();
}

void PagePermissions::show_screen_capture_unavailable() {
  show_window_notice(window_, QStringLiteral("screen-capture-unavailable"),
                     QString::fromStdString(screen_capture_unavailable_text(current_display_session())));
}

bool PagePermissions::may_choose_share_source() {
  // Only the service's page may be asked what to share, and only where this
  // session can capture at all; where it cannot, the window says why.
  if (!is_service_origin(top_level_address())) return false;
  if (current_screen_capture_route() == ScreenCaptureRoute::Unavailable) {
    // The engine asks for no permission after a refused choice: this is
    // the request's decision, reported as refuse_screen_capture reports it
    // where the engine asks for the permission alone.
    QUrl origin = page_->url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    origin.setPath(QStringLiteral("/"));
    permission_event(label_, origin, PageFeature::ScreenCapture, "unavailable");
    show_screen_capture_unavailable();
    return false;
  }
  return true;
}

void PagePermissions::grant_media_ahead() {
  // The engine consults this grant when a page makes a WebRTC connection:
  // only then does the connection offer the machine's addresses instead of
  // ".local" names (engine_permissions.h says how long each engine keeps
  // it). It is given when a load starts, before the new document runs: on
  // the first load no page has run yet, so no request of this page can be
  // waiting to be answered by it. The engine still asks the program about
  // every capture (decide_permission), and a frame of another origin holds
  // no grant, so its connections offer only ".local" names.
  media_granted_ahead_ = true;
  tovrelunka::grant_media_ahead(page_, QUrl(QString::fromStdString(media_grant_ahead_origin())));
}

void PagePermissions::share_source_answered(const ShareChoice& choice) {
  share_source_chosen_ = choice.shared;
  if (test_events_enabled()) {
    test_event("share-source", {{"window", label_},
                                {"decision", choice.shared ? "chosen" : "refused"},
                                {"kind", choice.kind.toStdString()},
                                {"name", choice.name.toStdString()}});
  }
}

void PagePermissions::ask_screen_capture(PermissionRequest request) {
  // The engine of this version offers no choice of source: it captures the
  // first screen whole. The user is asked first, every time, in a dialog of
  // the window; "Don't share" is the default and the Escape answer.
  const QString host = request.origin.host();
  QString what = QStringLiteral("your entire screen");
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() > 1 && QGuiApplication::primaryScreen()) {
    what += QStringLiteral(" (the screen \u201c%1\u201d, of %2 screens)")
                .arg(QGuiApplication::primaryScreen()->name())
                .arg(screens.size());
  }
  if (request.feature == PageFeature::ScreenAndAudioCapture) what += QStringLiteral(" and its sound");
  auto* box = new QMessageBox(window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle(QStringLiteral("Share your screen?"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("%1 wants to share %2.").arg(host, what));
  box->setInformativeText(
      QStringLiteral("Everything shown there will be visible to the meeting until sharing stops."));
  QPushButton* share = box->addButton(QStringLiteral("Share"), QMessageBox::AcceptRole);
  QPushButton* refuse = box->addButton(QStringLiteral("Don't share"), QMessageBox::RejectRole);
  box->setDefaultButton(refuse);
  box->setEscapeButton(refuse);
  QPointer<QWebEnginePage> page = page_;
  connect(box, &QMessageBox::finished, this, [this, box, share, page, request = std::move(request)] {
    if (!page) return;
    // The page may have moved on while the user read the question.
    const bool grant = box->clickedButton() == share &&
                       grant_page_feature(request.feature, to_std(request.origin), top_level_address());
    permission_event(label_, request.origin, request.feature, grant ? "granted" : "denied");
    request.answer(grant);
  });
  box->open();
}

}  // namespace tovrelunka
