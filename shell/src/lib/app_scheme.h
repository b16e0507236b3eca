// The program's own origin: a custom scheme whose only content is the
// compiled-in asset store.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "core/asset_store.h"

namespace tovrelunka {

// Registers the scheme with the web engine. Must run before the application
// object is created.
void register_app_scheme();

class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  AppSchemeHandler(const AssetStore& store, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetStore& store_;
};

}  // namespace tovrelunka
