#include "shell/src/lib/qt_start_forward.h"

#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEnginePage>

#include <cstdint>
#include <memory>

namespace tovrelunka {
namespace {

bool same_origin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// Whether the document the window has committed to is the start page. The
// page's address is no guide: a load the program starts shows its address
// at once, while the start page is still the document that runs (and can
// still forward).
bool shows_start_page(QWebEnginePage* page, const QUrl& start) {
  return same_origin(page->history()->currentItem().url(), start);
}

struct ForwardState {
  // Counts the loads the program started from the start page. A load the
  // program schedules goes out only if no other load was started in the
  // meantime: it would replace that newer load (a sign-in link's redeem
  // address, say). Never reset.
  std::uint64_t loads = 0;
  bool load_on_its_way = false;  // a load started by the program, from the start page
  bool forwarded = false;        // that load is the page's forward
  QUrl asked;                    // the address that load was started with
  QUrl reached;                  // where it has got to, its redirects followed
  // A forward of the page arriving while the program's load is on its way
  // has taken the frame's navigation over from it: the engine has dropped
  // the program's load before the forward is refused, so both end. Once the
  // forward was refused and the engine has stopped loading, the program
  // resumes its load.
  bool displaced = false;
  bool stopped = false;

  void forget() {
    const auto kept = loads;
    *this = ForwardState();
    loads = kept;
  }
};

void load_unless_overtaken(QWebEnginePage* page, const QUrl& start, const std::shared_ptr<ForwardState>& state,
                           const QUrl& url) {
  // Not from within the engine's callbacks.
  QTimer::singleShot(0, page, [page, start, state, url, loads = state->loads] {
    if (state->loads != loads || !shows_start_page(page, start)) return;
    page->load(url);
  });
}

// Where a displaced load resumes. The engine lets the page's forward take
// the frame over only once the program's load is past its request (a
// forward arriving earlier is ignored), so the service has answered that
// request: a sign-in's one-time redeem address has been used. Asking for
// the same address again would redeem twice; a load that was redirected
// resumes at the address its answer led to, any other one as the page's
// forward.
QUrl resume_address(const ForwardState& state, const QUrl& service_root) {
  return state.reached != state.asked ? state.reached : service_root;
}

void resume_if_displaced(QWebEnginePage* page, const QUrl& start, const QUrl& service_root,
                         const std::shared_ptr<ForwardState>& state) {
  if (!state->displaced || !state->stopped) return;
  state->displaced = false;
  state->stopped = false;
  load_unless_overtaken(page, start, state, resume_address(*state, service_root));
}

// The window has committed to a document other than the start page: the
// forward is over. Once the service page is shown, the start page leaves
// the history, as the page's own replacing forward would.
void left_start_page(QWebEnginePage* page, const QUrl& service_root, const std::shared_ptr<ForwardState>& state) {
  const bool forwarded = state->forwarded && page->history()->currentItem().url() == service_root;
  state->forget();
  if (forwarded) QTimer::singleShot(0, page, [page] { page->history()->clear(); });
}

}  // namespace

void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start, const QUrl& service_root) {
  auto state = std::make_shared<ForwardState>();
  QObject::connect(page, &QWebEnginePage::navigationRequested, page,
                   [page, start, service_root, state](QWebEngineNavigationRequest& request) {
    if (!request.isMainFrame()) return;
    const bool typed = request.navigationType() == QWebEngineNavigationRequest::TypedNavigation;
    // The start page itself (again, after a page process died, say): a
    // fresh start.
    if (typed && same_origin(request.url(), start)) {
      state->forget();
      return;
    }
    if (!shows_start_page(page, start)) return;
    // The program's own loads arrive as typed navigations and pass. One of
    // them (a sign-in link's redeem address, say) is not replaced by the
    // page's forward coming after it.
    if (typed) {
      ++state->loads;
      state->load_on_its_way = true;
      state->forwarded = request.url() == service_root;
      state->asked = request.url();
      state->reached = request.url();
      state->displaced = false;
      state->stopped = false;
      return;
    }
    // The start page forwards to the service's root only; another address
    // while the program's load is on its way is that load's redirect.
    if (request.url() != service_root) {
      if (state->load_on_its_way && !state->displaced) state->reached = request.url();
      return;
    }
    request.reject();
    if (state->load_on_its_way) {
      state->displaced = true;
      resume_if_displaced(page, start, service_root, state);
      return;
    }
    load_unless_overtaken(page, start, state, service_root);
  });
  // Which of the two comes first, the refused forward or the end of the
  // program's load, depends on the engine's timing. The engine reports the
  // end once nothing loads any more, under the address of the last
  // navigation it saw (the refused forward's, often), so any end counts.
  QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                   [page, start, service_root, state](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (!shows_start_page(page, start)) {
      left_start_page(page, service_root, state);
      return;
    }
    if (!state->load_on_its_way) return;
    state->stopped = true;
    resume_if_displaced(page, start, service_root, state);
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, page, [page, start, service_root, state](const QUrl&) {
    // The address changes as a load starts, too; only a document that
    // replaced the start page ends the forward.
    if (!shows_start_page(page, start)) left_start_page(page, service_root, state);
  });
}

}  // namespace tovrelunka
