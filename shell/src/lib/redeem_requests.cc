/*
 * Marks requests for the redeem address with an If-Range header so the engine's HTTP cache neither
 * reads nor writes them, and lets other requests pass unchanged.
 */
#include "shell/src/lib/redeem_requests.h"

#include "deep_link_router.h"

namespace tovrelunka {

void RedeemRequests::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QByteArray address = info.requestUrl().toEncoded();
  if (!is_redeem_url(std::string_view(address.constData(), static_cast<std::size_t>(address.size()))))
    return;
  info.setHttpHeader(QByteArrayLiteral("If-Range"), QByteArrayLiteral("\"tovrelunka-no-store\""));
}

}  // namespace tovrelunka
