// The Qt implementation of the ShellApp the program's callbacks receive:
// owns the web profile and the windows made from the configuration.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "shell_app.h"

class QWebEngineProfile;

namespace tovrelunka {

class WebWindow;
class AssetStore;

class QtWindow : public Window {
 public:
  explicit QtWindow(WebWindow* window) : window_(window) {}
  std::string label() const override;
  Result<bool> is_visible() override;
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus(const Activation& activation) override;
  Status navigate(std::string_view url) override;

 private:
  WebWindow* window_;
  QElapsedTimer token_activation_;  // since the last activation with a token
};

class QtShellApp : public QObject, public ShellApp {
  Q_OBJECT
 public:
  QtShellApp(const ShellConfig& config, const AssetStore& assets);
  ~QtShellApp() override;

  // Creates the windows the configuration lists and loads their first page.
  void create_windows();

  Window* window_by_label(std::string_view label) override;
  bool request_exit(int status) override;
  void cleanup_and_end_process(int status) override;

  const ShellConfig& config() const { return config_; }
  QWebEngineProfile* profile() const { return profile_; }
  WebWindow* web_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  // Called for every window's page as it is made (the page bridge attaches).
  std::function<void(WebWindow*, const MainWindowSettings&)> on_window_created;

 private:
  void forget_window(const std::string& label);
  void delete_windows();

  const ShellConfig& config_;
  QWebEngineProfile* profile_;
  std::map<std::string, std::pair<WebWindow*, std::unique_ptr<QtWindow>>, std::less<>> windows_;
};

}  // namespace tovrelunka
