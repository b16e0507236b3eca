// The program's own origin: a custom scheme whose only content is the
// compiled-in asset store.
#pragma once

#include <QColor>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <string>

#include "asset_store.h"

namespace tovrelunka {

// Registers the scheme with the web engine. Must run before the application
// object is created.
void register_app_scheme();

// The address of an app path on the program's own origin; "index.html"
// stands for the origin's root.
QUrl start_address(const std::string& app_path);

// The colour a window shows beneath the page at `url` (and before the
// page's first frame): the start page's dark backdrop (public/index.html)
// for the program's own origin, so the window does not flash white at
// start; the engine's usual white for any other page, which pages without a
// background of their own rely on.
QColor page_backdrop(const QUrl& url);

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AppSchemeHandler(const AssetStore& store, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetStore& store_;
};

}  // namespace tovrelunka
