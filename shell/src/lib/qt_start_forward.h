// The start page's forward to the service and a sign-in link's load, fed
// to their decisions in core/page/start_forward.h.
#pragma once

#include <QUrl>

class QWebEnginePage;

namespace tovrelunka {

// While `page` shows the start page (the document it has committed to is of
// the same origin as `start`), the page's own forward to `service_home` (its
// refresh element or its timed script) is turned into a load by the
// program: a load the program starts gets a renderer process of the
// service's own, and the start page's process ends once the service page is
// shown. The engine's navigations, ends of loading and changes of document
// go to StartForward (core/page/start_forward.h); its answers are carried
// out here: a navigation refused, a load on the next turn, the start page
// dropped from the history.
void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start,
                                     const QUrl& service_home);

// A sign-in link's address is about to be loaded in `page`: watched until
// the service has answered it (loaded again should the engine drop it
// unanswered). Nothing happens for a page without the start page's forward.
void sign_in_link_arriving(QWebEnginePage* page, const QUrl& link);

}  // namespace tovrelunka
