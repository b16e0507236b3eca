#include "shell/src/lib/page_bridge.h"

#include <QBuffer>
#include <QThread>
#include <QFile>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "bridge_request.h"
#include "test_events.h"
#include "shell/src/lib/url_text.h"

namespace tovrelunka {
namespace {

constexpr char STAMP_HEADER[] = "X-Tovrelunka-View";
constexpr char PAGE_SCRIPT_NAME[] = "tovrelunka-bridge";
// A call's URL holds the request; bounded before it is parsed.
constexpr qsizetype MAX_CALL_URL_BYTES = 4 * MAX_BRIDGE_REQUEST_BYTES;

// Stamps this view's bridge requests; refuses other requests to the scheme.
class ViewInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  ViewInterceptor(QByteArray stamp, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), stamp_(std::move(stamp)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme() != QLatin1String(BRIDGE_SCHEME)) return;
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeXhr ||
        info.requestMethod() != "GET") {
      info.block(true);
      return;
    }
    info.setHttpHeader(STAMP_HEADER, stamp_);
  }

 private:
  QByteArray stamp_;
};

QByteArray new_stamp() {
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
  return bytes.toHex();
}

bool is_document_id(const QString& id) {
  if (id.size() != 32) return false;
  for (QChar c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void reply_text(QWebEngineUrlRequestJob* job, const std::string& text) {
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply("application/json", buffer);
}

// A test build's event for a bridge call's answer (core/test_events.h); it
// holds and writes nothing unless events are being written.
struct AnswerEvent {
  bool enabled = false;
  std::string window, key, origin, error;
  bool ok = false;

  AnswerEvent answered(const Result<nlohmann::json>& answer) const {
    AnswerEvent event = *this;
    if (!enabled) return event;
    event.ok = answer.has_value();
    if (!answer) event.error = answer.error().text;
    return event;
  }
  void write() const {
    if (!enabled) return;
    test_event("bridge", {{"window", window},
                          {"key", key},
                          {"origin", origin},
                          {"result", ok ? "ok" : "error"},
                          {"error", error}});
  }
};

AnswerEvent answer_event(const Caller& caller, const BridgeRequest& request,
                         const QWebEngineUrlRequestJob& job) {
  if (!test_events_enabled()) return {};
  const std::string origin = to_std(job.initiator());
  return {true, caller.window_label, request.key,
          caller.page.scheme.empty() ? "null" : test_event_address(origin), {}};
}

}  // namespace

void register_bridge_scheme() {
  QWebEngineUrlScheme scheme(BRIDGE_SCHEME);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that https pages may call it; CORS-enabled, so that pages of
  // any origin can make the request (the handler judges the origin).
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

PageAddress page_address_from_origin(const QUrl& origin) {
  PageAddress page;
  if (!origin.isValid() || origin.scheme().isEmpty() || origin.host().isEmpty()) return page;
  page.scheme = origin.scheme().toLower().toStdString();
  page.host = origin.host(QUrl::FullyEncoded).toLower().toStdString();
  if (origin.port() >= 0) page.port = static_cast<std::uint16_t>(origin.port());
  return page;
}

void AnswerRelay::post(std::function<void()> deliver) {
  // Posting under the lock: close() cannot finish, and so the receiver
  // cannot be destroyed, while an answer is on its way into its queue. Its
  // destruction then drops whatever is still queued for it.
  std::lock_guard lock(mutex_);
  if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(deliver), Qt::QueuedConnection);
}

void AnswerRelay::close() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

PageBridge::PageBridge(Bridge& bridge, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent),
      bridge_(bridge),
      relay_(std::make_shared<AnswerRelay>(this)) {}

PageBridge::~PageBridge() { relay_->close(); }

void PageBridge::attach(QWebEnginePage* page, const std::string& window_label,
                        const std::string& webview_label) {
  const QByteArray stamp = new_stamp();
  views_[stamp] = View{window_label, webview_label, page, {}};
  page->setUrlRequestInterceptor(new ViewInterceptor(stamp, page));
  connect(page, &QObject::destroyed, this, [this, stamp] { views_.erase(stamp); });
  // A page process that ends takes its documents' captures with it.
  connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, stamp] {
    const auto view = views_.find(stamp);
    if (view == views_.end()) return;
    if (auto changed = view->second.capturing.page_process_ended(); changed && on_capture_changed)
      on_capture_changed(view->second.window_label, *changed);
  });

  install_page_script(page->profile());
}

void PageBridge::install_page_script(QWebEngineProfile* profile) {
  // The script belongs to the profile, not to each page. A page's own
  // scripts are kept per frame inside each page process, and the engine
  // forgets a script's text in that whole process as soon as any one frame
  // holding it goes away (a frame of another site swapped out, an old
  // document replaced by a same-site one): later documents in that process
  // then come up without the bridge. The profile's scripts are handed to
  // every page process as it starts and are never dropped with a frame, so
  // every document of every process gets the bridge. Only this program's
  // windows use the profile, and the calls are still judged per view by the
  // request stamp and per document by its origin.
  QWebEngineScriptCollection* scripts = profile->scripts();
  if (!scripts->find(QString::fromLatin1(PAGE_SCRIPT_NAME)).isEmpty()) return;
  QFile file(QStringLiteral(":/page/bridge.js"));
  file.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setName(QString::fromLatin1(PAGE_SCRIPT_NAME));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  scripts->insert(script);
}

void PageBridge::requestStarted(QWebEngineUrlRequestJob* job) {
  const auto headers = job->requestHeaders();
  const auto view = views_.find(headers.value(STAMP_HEADER));
  const QUrl url = job->requestUrl();
  if (view != views_.end() && job->requestMethod() == "GET" &&
      url.host() == QLatin1String("localhost") && url.path() == QLatin1String("/capture")) {
    capture_reported(job, view->first);
    return;
  }
  if (view == views_.end() || job->requestMethod() != "GET" ||
      url.host() != QLatin1String("localhost") || url.path() != QLatin1String("/call")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  Caller caller;
  caller.window_label = view->second.window_label;
  caller.webview_label = view->second.webview_label;
  caller.page = page_address_from_origin(job->initiator());

  Result<BridgeRequest> request = fail("invalid bridge request: too large");
  if (url.toEncoded().size() <= MAX_CALL_URL_BYTES) {
    const QUrlQuery query(url);
    const QString document = query.queryItemValue(QStringLiteral("d"));
    if (!is_document_id(document)) {
      request = fail("invalid bridge request: no document");
    } else {
      caller.document = view->first.toStdString() + ":" + document.toStdString();
      const QByteArray text =
          query.queryItemValue(QStringLiteral("r"), QUrl::FullyDecoded).toUtf8();
      request = parse_bridge_request(std::string_view(text.constData(), text.size()));
    }
  }
  if (!request) {
    if (test_events_enabled()) test_event("bridge", {{"window", caller.window_label}, {"result", "invalid"}});
    reply_text(job, bridge_answer_text(std::unexpected(request.error())));
    return;
  }

  // The answer may come from a worker thread, and after the document that
  // asked has gone, or the bridge itself; it is carried to this thread and
  // dropped if the request no longer exists. The job is looked at only on
  // this thread.
  QPointer<QWebEngineUrlRequestJob> target(job);
  QThread* const home = thread();
  const AnswerEvent event = answer_event(caller, *request, *job);
  bridge_.handle(caller, *request, [target, home, relay = relay_, event](Result<nlohmann::json> answer) {
    auto deliver = [target, text = bridge_answer_text(answer), event = event.answered(answer)] {
      event.write();
      if (target) reply_text(target.data(), text);
    };
    if (QThread::currentThread() == home) {
      deliver();
    } else {
      relay->post(std::move(deliver));
    }
  });
}

void PageBridge::capture_reported(QWebEngineUrlRequestJob* job, const QByteArray& stamp) {
  View& view = views_.at(stamp);
  const QUrlQuery query(job->requestUrl());
  const QString document = query.queryItemValue(QStringLiteral("d"));
  reply_text(job, "{}");
  if (!is_document_id(document) || !view.page) return;
  // What the report means for the window's captures is decided in
  // core/page/capture_tracking.h.
  CaptureTracking::Report report;
  report.document = document.toStdString();
  report.top = query.queryItemValue(QStringLiteral("top")) == QLatin1String("1");
  report.origin = to_std(job->initiator());
  report.top_address = to_std(view.page->url());
  report.kinds = query.queryItemValue(QStringLiteral("k"), QUrl::FullyDecoded).toStdString();
  if (auto changed = view.capturing.reported(report); changed && on_capture_changed)
    on_capture_changed(view.window_label, *changed);
}

}  // namespace tovrelunka
