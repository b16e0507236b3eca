/*
 * Attaches one StartForwardFeed to a page as its child, which lives and dies with the page. The
 * feed sends the page's main-frame navigations, ends of loading and address changes to
 * StartForward, and carries out the answers. The feed is given a fixed object name.
 * sign_in_link_arriving uses that name to find the feed later without any stored pointer.
 */
#include "shell/src/lib/qt_start_forward.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>
#include <string>

#include "start_forward.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

// The object name by which sign_in_link_arriving finds the page's feed among the page's children.
const char FEED_NAME[] = "tovrelunka-start-forward";

// Only typed navigations, the ones the program starts, count as Program. Links, forms, reloads and
// back or forward navigations all count as Page.
NavigationBy navigation_by(QWebEngineNavigationRequest::NavigationType type) {
  switch (type) {
    case QWebEngineNavigationRequest::TypedNavigation:
      return NavigationBy::Program;
    case QWebEngineNavigationRequest::RedirectNavigation:
      return NavigationBy::Redirect;
    default:
      return NavigationBy::Page;
  }
}

// Feeds one page's engine events to its StartForward and applies the answers.
class StartForwardFeed : public QObject {
 public:
  StartForwardFeed(QWebEnginePage* page, const QUrl& start, const QUrl& service_home)
      : QObject(page), page_(page), forward_(to_std(start), to_std(service_home)) {
    setObjectName(QString::fromLatin1(FEED_NAME));
    connect(page, &QWebEnginePage::navigationRequested, this,
            [this](QWebEngineNavigationRequest& request) {
              // Subframe navigations never reach StartForward.
              if (!request.isMainFrame()) return;
              apply(forward_.navigation(to_std(request.url()),
                                        navigation_by(request.navigationType()), committed()),
                    &request);
            });
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      // Only the end of a load is reported, whether it succeeded, failed or stopped.
      if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
      apply(forward_.loading_ended(committed(), to_std(page_->url())));
    });
    // The address changes as a load starts, too; StartForward tells by the
    // committed document.
    connect(page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl&) { apply(forward_.committed(committed())); });
  }

  // Only records the link; any action on it comes later, in the answers to the following events.
  void link_arrived(const QUrl& link) { forward_.link_arrived(to_std(link)); }

 private:
  // The document the window has committed to. The page's address is no
  // guide: a load the program starts shows its address at once.
  std::string committed() const { return to_std(page_->history()->currentItem().url()); }

  // The request is null for every event except a navigation, so a refusal can only take effect on
  // a navigation.
  void apply(const ForwardAnswer& answer, QWebEngineNavigationRequest* request = nullptr) {
    if (answer.refuse && request) request->reject();
    if (answer.clear_history)
      QTimer::singleShot(0, page_, [page = page_] { page->history()->clear(); });
    // Not from within the engine's callbacks.
    if (answer.turn) {
      // An empty result from turn means nothing is loaded on this turn.
      QTimer::singleShot(0, this, [this, ticket = *answer.turn] {
        if (auto url = forward_.turn(ticket, committed()))
          page_->load(QUrl(QString::fromStdString(*url)));
      });
    }
  }

  QWebEnginePage* page_;
  StartForward forward_;
};

}  // namespace

void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start,
                                     const QUrl& service_home) {
  new StartForwardFeed(page, start, service_home);
}

void sign_in_link_arriving(QWebEnginePage* page, const QUrl& link) {
  // Only direct children are searched. The cast depends on FEED_NAME being given only to a
  // StartForwardFeed.
  auto* feed =
      page->findChild<QObject*>(QString::fromLatin1(FEED_NAME), Qt::FindDirectChildrenOnly);
  if (feed != nullptr) static_cast<StartForwardFeed*>(feed)->link_arrived(link);
}

}  // namespace tovrelunka
