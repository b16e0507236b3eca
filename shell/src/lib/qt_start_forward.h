// The start page's forward to the service, carried out by the program.
#pragma once

#include <QUrl>

class QWebEnginePage;

namespace tovrelunka {

// While `page` shows the start page (the document it has committed to is of
// the same origin as `start`), the page's own forward to `service_root` (its
// refresh element or its timed script) is turned into a load by the
// program. A load the program starts gets a renderer process of the
// service's own, so nothing of the start page (its document, what it drew,
// its caches) stays in the service's process, and the start page's process
// ends once the service page is shown; a forward made by the page itself
// could keep the service in the start page's process. The page's second way
// of forwarding, once the first is on its way, is dropped, and so is a
// forward that comes after a load the program started itself (a sign-in
// link's redeem address). Once the service page is shown, the start page
// leaves the history, as the page's own replacing forward would. A forward
// that arrives while the program's load is on its way ends that load in the
// engine even though it is refused; the program then resumes it, without
// asking for an address twice that the service has already answered (a
// redeem address is used once): at the address its redirect led to, or as
// the forward. A load the program scheduled is dropped when another load
// was started in the meantime, so it never replaces a newer one.
void forward_start_page_from_program(QWebEnginePage* page, const QUrl& start, const QUrl& service_root);

}  // namespace tovrelunka
