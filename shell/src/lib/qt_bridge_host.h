// What the page bridge asks of the Qt window shell: window and web view
// queries, opening addresses with the system, starting program commands.
#pragma once

#include "bridge.h"

namespace tovrelunka {

class QtShellApp;

class QtBridgeHost : public BridgeHost {
 public:
  explicit QtBridgeHost(QtShellApp& shell) : shell_(shell) {}
  Result<nlohmann::json> window_operation(std::string_view label, std::string_view op) override;
  Result<nlohmann::json> webview_operation(std::string_view label, std::string_view op) override;
  Status open_with_system(std::string_view address) override;
  std::string shell_version() override;
  bool dispatch_command(std::string_view name, std::function<void(Status)> answer) override;

 private:
  QtShellApp& shell_;
};

}  // namespace tovrelunka
