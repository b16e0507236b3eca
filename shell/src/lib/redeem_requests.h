// Keeps the sign-in token out of the engine's disk cache: the redeem
// address carries the token, and a service that answers it with cacheable
// headers would otherwise have the engine store the address (and the answer)
// under the profile.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace tovrelunka {

class RedeemRequests : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  // A request for the redeem address (is_redeem_url) gets the request header
  // "If-Range". A server ignores it on a request without a range (RFC 9110,
  // 13.1.5), while the engine's HTTP cache passes such a request straight
  // through: it neither reads an entry for it nor writes one, whatever the
  // answer's headers say.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace tovrelunka
