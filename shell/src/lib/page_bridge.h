// The page bridge on Qt WebEngine.
//
// Pages call native operations with XMLHttpRequests to the bridge scheme.
// Each web view has its own request interceptor, which stamps every bridge
// request with a secret naming the view (overwriting whatever the page set),
// and refuses any other kind of request to the scheme. The scheme handler
// then knows the calling view from the stamp and the calling document's
// origin from the engine's own record of who initiated the request, never
// from anything the page wrote. The answer is the response to that request,
// so it reaches only the document that made the call; a document that goes
// away cancels its requests, and late answers are dropped.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge.h"
#include "capture_tracking.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace tovrelunka {

inline constexpr char BRIDGE_SCHEME[] = "tovrelunka-ipc";

// Registers the bridge scheme with the web engine; before the application
// object exists.
void register_bridge_scheme();

// Carries answers from worker threads to the thread of the object it was
// made for. The object closes it as it goes: a worker that answers later
// finds it closed and posts nothing. (A worker never touches the object
// itself, which its own thread may be destroying at that moment.)
class AnswerRelay {
 public:
  explicit AnswerRelay(QObject* receiver) : receiver_(receiver) {}
  void post(std::function<void()> deliver);
  void close();

 private:
  std::mutex mutex_;
  QObject* receiver_;
};

class PageBridge : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit PageBridge(Bridge& bridge, QObject* parent = nullptr);
  ~PageBridge() override;

  // Gives `page`, shown as web view `webview_label` in the window labelled
  // `window_label`, the bridge script and its request stamp.
  void attach(QWebEnginePage* page, const std::string& window_label,
              const std::string& webview_label);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Called when what the service's documents in a window capture changes.
  std::function<void(const std::string& window_label, const CaptureKinds& kinds)>
      on_capture_changed;

 private:
  // A document's report of the tracks it holds open (see bridge.js).
  void capture_reported(QWebEngineUrlRequestJob* job, const QByteArray& stamp);

  // Puts the page script into the profile's scripts, once.
  static void install_page_script(QWebEngineProfile* profile);

  struct View {
    std::string window_label;
    std::string webview_label;
    QPointer<QWebEnginePage> page;
    CaptureTracking capturing;
  };
  Bridge& bridge_;
  std::map<QByteArray, View> views_;  // by stamp
  std::shared_ptr<AnswerRelay> relay_;
};

// Splits the origin the engine reports for a request into the parts the
// access decision compares. An opaque or missing origin gives an address
// that matches no rule.
PageAddress page_address_from_origin(const QUrl& origin);

}  // namespace tovrelunka
