#include "shell/src/lib/start_forward.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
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
  QUrl program_load;             // where that load goes
  // A forward of the page arriving while the program's load is on its way
  // takes the frame's navigation over from it: the engine drops the
  // program's load before the forward is refused, so both end. Once the
  // forward was refused and the program's load has stopped, the program
  // starts its load again.
  bool displaced = false;
  bool stopped = false;
};

void load_again_if_displaced(QWebEnginePage* page, const std::shared_ptr<ForwardState>& state) {
  if (!state->displaced || !state->stopped) return;
  state->displaced = false;
  state->stopped = false;
  QTimer::singleShot(0, page, [page, url = state->program_load] { page->load(url); });
}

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
      if (!same_origin(request.url(), start)) {
        state->load_on_its_way = true;
        state->program_load = request.url();
        state->displaced = false;
        state->stopped = false;
      }
      return;
    }
    if (request.url() != service_root) return;
    request.reject();
    if (state->load_on_its_way) {
      state->displaced = true;
      load_again_if_displaced(page, state);
      return;
    }
    state->load_on_its_way = true;
    state->forwarded = true;
    state->program_load = service_root;
    // Not from within the engine's navigation callback.
    QTimer::singleShot(0, page, [page, service_root] { page->load(service_root); });
  });
  // Which of the two comes first, the refused forward or the end of the
  // program's load, depends on the engine's timing.
  QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                   [page, start, state](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStoppedStatus || !state->load_on_its_way ||
        info.url() != state->program_load || !same_origin(page->url(), start)) {
      return;
    }
    state->stopped = true;
    load_again_if_displaced(page, state);
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, page, [page, service_root, state](const QUrl& url) {
    const bool forwarded = state->forwarded && url == service_root;
    *state = {};
    if (forwarded) QTimer::singleShot(0, page, [page] { page->history()->clear(); });
  });
}

}  // namespace tovrelunka
