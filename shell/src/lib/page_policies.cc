#include "shell/src/lib/page_policies.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "page_policy.h"
#include "test_events.h"
#include "shell/src/lib/web_window.h"
#include "shell/src/lib/page_full_screen.h"
#include "shell/src/lib/page_permissions.h"
#include "shell/src/lib/qt_page_recovery.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

NavigationKind navigation_kind(QWebEngineNavigationRequest::NavigationType type) {
  switch (type) {
    case QWebEngineNavigationRequest::TypedNavigation:
      return NavigationKind::Typed;
    case QWebEngineNavigationRequest::LinkClickedNavigation:
      return NavigationKind::Link;
    case QWebEngineNavigationRequest::FormSubmittedNavigation:
      return NavigationKind::Form;
    case QWebEngineNavigationRequest::BackForwardNavigation:
      return NavigationKind::BackForward;
    case QWebEngineNavigationRequest::ReloadNavigation:
      return NavigationKind::Reload;
    case QWebEngineNavigationRequest::RedirectNavigation:
      return NavigationKind::Redirect;
    case QWebEngineNavigationRequest::OtherNavigation:
      break;
  }
  return NavigationKind::Other;
}

}  // namespace

PagePolicies::PagePolicies(WebWindow* window, QUrl start, OpenWithSystem open_with_system)
    : QObject(window),
      window_(window),
      page_(window->view()->page()),
      start_(std::move(start)),
      open_with_system_(std::move(open_with_system)) {
  QWebEngineSettings* settings = page_->settings();
  // Full screen for videos and the meeting stage, and screen capture for
  // sharing, are off in the engine unless asked for; each request is still
  // judged below. Pages may write to the clipboard (copy a meeting link) but
  // never read it.
  settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  // Addresses of schemes the engine does not handle itself (a link, form,
  // script or frame to "tovrelunka:", "x-any-scheme:", "mailto:" ...) are
  // dropped, never handed to the desktop: from inside the window an address
  // reaches the desktop only through the open operation and the new-window
  // path, with their checks.
  settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

  // Each concern on its own: permissions (and the screen-capture consent),
  // full screen, and the window's recovery from a page it cannot show.
  new PagePermissions(window_);
  new PageFullScreen(window_, page_, window_->label());
  recovery_ = new QtPageRecovery(page_, start_, window_->label());
  connect(page_, &QWebEnginePage::newWindowRequested, this, &PagePolicies::decide_new_window);
  connect(page_, &QWebEnginePage::navigationRequested, this, &PagePolicies::decide_navigation);
  // Handlers and file access the engine would otherwise ask about.
  connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
  connect(page_, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

std::string PagePolicies::top_level_address() const { return to_std(page_->url()); }

void PagePolicies::decide_new_window(QWebEngineNewWindowRequest& request) {
  // The request is never adopted, so no second web view exists. The engine
  // has already made a window object for the page, which closes when the
  // request is dropped; the page script makes window.open answer null.
  const std::string address = to_std(request.requestedUrl());
  const bool open = new_window_action(address, request.isUserInitiated(), top_level_address()) ==
                    NewWindowAction::OpenWithSystem;
  if (test_events_enabled()) {
    test_event("new-window", {{"window", window_->label()},
                              {"url", test_event_address(address)},
                              {"user", request.isUserInitiated() ? "1" : "0"},
                              {"decision", open ? "open" : "dropped"}});
  }
  if (open) (void)open_with_system_(address);
}

void PagePolicies::decide_navigation(QWebEngineNavigationRequest& request) {
  if (!allow_navigation(to_std(request.url()), navigation_kind(request.navigationType()),
                        request.isMainFrame(), top_level_address())) {
    if (test_events_enabled()) {
      test_event("navigation", {{"window", window_->label()},
                                {"url", test_event_address(to_std(request.url()))},
                                {"main", request.isMainFrame() ? "1" : "0"},
                                {"decision", "refused"}});
    }
    request.reject();
    return;
  }
  if (request.isMainFrame()) recovery_->navigation(request.url());
}

}  // namespace tovrelunka
