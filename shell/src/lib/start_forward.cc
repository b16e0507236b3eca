#include "shell/src/lib/start_forward.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

#include <memory>

namespace tovrelunka {
namespace {

bool same_origin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

}  // namespace

void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start, const QUrl& service_root) {
  // Set from the page's first forward until the service page is shown.
  auto forwarding = std::make_shared<bool>(false);
  QObject::connect(page, &QWebEnginePage::navigationRequested, page,
                   [page, start, service_root, forwarding](QWebEngineNavigationRequest& request) {
    // The program's own loads arrive as typed navigations and pass.
    if (!request.isMainFrame() || request.navigationType() == QWebEngineNavigationRequest::TypedNavigation ||
        request.url() != service_root || !same_origin(page->url(), start)) {
      return;
    }
    request.reject();
    if (*forwarding) return;
    *forwarding = true;
    // Not from within the engine's navigation callback.
    QTimer::singleShot(0, page, [page, service_root] { page->load(service_root); });
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, page, [page, service_root, forwarding](const QUrl& url) {
    if (!*forwarding || url != service_root) return;
    *forwarding = false;
    QTimer::singleShot(0, page, [page] { page->history()->clear(); });
  });
}

}  // namespace tovrelunka
