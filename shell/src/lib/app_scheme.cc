#include "shell/src/lib/app_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "config.h"
#include "page_policy.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

QByteArray mime_type_for(const QString& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},      {".css", "text/css"},       {".js", "text/javascript"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},      {".json", "application/json"},
      {".ico", "image/x-icon"},
  };
  for (const auto& [ext, type] : types) {
    if (path.endsWith(QLatin1String(ext))) return type;
  }
  return "application/octet-stream";
}

}  // namespace

void register_app_scheme() {
  QWebEngineUrlScheme scheme(APP_ORIGIN_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Served like a secure origin of its own; not readable by other origins
  // except through the CORS rules.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QColor page_backdrop(const QUrl& url) {
  if (url.scheme() == QLatin1String(APP_ORIGIN_SCHEME)) return QColor(0x06, 0x07, 0x0f);
  return QColor(Qt::white);
}

QUrl start_address(const std::string& app_path) {
  const QString root = QString::fromLatin1(APP_ORIGIN) + QStringLiteral("/");
  return app_path == "index.html" ? QUrl(root) : QUrl(root + QString::fromStdString(app_path));
}

AppSchemeHandler::AppSchemeHandler(const AssetStore& store, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), store_(store) {}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Only the program itself (no initiator) and its own pages get content:
  // a web page that links, frames or fetches the origin gets nothing.
  const QUrl initiator = job->initiator();
  const std::string initiator_origin =
      initiator.isEmpty() ? std::string() : to_std(initiator);
  if (job->requestMethod() != "GET" || url.host() != QLatin1String(APP_ORIGIN_HOST) ||
      !serve_own_origin_request(initiator_origin)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The app path "index.html" stands for the origin's root.
  QString path = url.path(QUrl::FullyEncoded);
  if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
  auto content = store_.lookup(path.toStdString());
  if (!content) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(content->data(), static_cast<qsizetype>(content->size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime_type_for(path), buffer);
}

}  // namespace tovrelunka
