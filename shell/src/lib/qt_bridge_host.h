// What the page bridge asks of the Qt window shell: the facts of its windows
// and screens as Qt reports them, the changes the bridge decides, opening
// addresses with the system, starting program commands.
#pragma once

#include "bridge.h"

namespace tovrelunka {

class QtShellApp;

class QtBridgeHost : public BridgeHost {
 public:
  explicit QtBridgeHost(QtShellApp& shell) : shell_(shell) {}
  DesktopFacts desktop_facts() override;
  std::optional<WindowFacts> window_facts(std::string_view label) override;
  void change_window(std::string_view label, WindowChange change) override;
  Status open_with_system(std::string_view address) override;
  std::string shell_version() override;
  bool dispatch_command(std::string_view name, std::function<void(Status)> answer) override;

 private:
  QtShellApp& shell_;
};

}  // namespace tovrelunka
