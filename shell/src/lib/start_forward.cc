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

struct ForwardState {
  bool load_on_its_way = false;  // a load started by the program, from the start page
  bool forwarded = false;        // that load is the page's forward
};

}  // namespace

void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start, const QUrl& service_root) {
  auto state = std::make_shared<ForwardState>();
  QObject::connect(page, &QWebEnginePage::navigationRequested, page,
                   [page, start, service_root, state](QWebEngineNavigationRequest& request) {
    if (!request.isMainFrame() || !same_origin(page->url(), start)) return;
    // The program's own loads arrive as typed navigations and pass. One of
    // them (a sign-in link's redeem address, say) is not replaced by the
    // page's forward coming after it.
    if (request.navigationType() == QWebEngineNavigationRequest::TypedNavigation) {
      if (!same_origin(request.url(), start)) state->load_on_its_way = true;
      return;
    }
    if (request.url() != service_root) return;
    request.reject();
    if (state->load_on_its_way) return;
    state->load_on_its_way = true;
    state->forwarded = true;
    // Not from within the engine's navigation callback.
    QTimer::singleShot(0, page, [page, service_root] { page->load(service_root); });
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, page, [page, service_root, state](const QUrl& url) {
    const bool forwarded = state->forwarded && url == service_root;
    *state = {};
    if (forwarded) QTimer::singleShot(0, page, [page] { page->history()->clear(); });
  });
}

}  // namespace tovrelunka
