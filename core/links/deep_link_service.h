// The deep-link service: inspects command lines for one link of a configured
// scheme, keeps the link found on the program's own command line (the
// "current" list that pages may read), and announces links to its
// subscribers as DeepLinkBatch JSON text.
//
// Announcements made before anyone subscribes are held and delivered, in
// order, to the first subscriber, so a sign-in link that starts the program
// reaches the router that subscribes a moment later. Links handed over by a
// later launch are announced too (they do not change the current list), so a
// sign-in completed in the browser reaches the running program.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovrelunka {

class DeepLinkService {
 public:
  // `schemes`: the configured scheme list (ShellConfig::deep_link_schemes).
  explicit DeepLinkService(std::vector<std::string> schemes);

  // The program's own argument list (program path first). With exactly one
  // further argument that parses as an absolute URL of a configured scheme,
  // that URL becomes the current list (at most once) and is announced.
  // Anything else records nothing. Nothing is logged.
  void inspect_command_line(const std::vector<std::string>& args);

  // A later launch's argument list, handed over: the same inspection, but the
  // URL is only announced; the current list stays as it is.
  void inspect_handover(const std::vector<std::string>& args);

  // "null", or a JSON array holding the current link's text.
  std::string get_current_json() const;

  // `payload` is DeepLinkBatch JSON text.
  using Listener = std::function<void(const std::string& payload)>;

  // Adds a listener for the rest of the service's life. Announcements held
  // for want of a listener are delivered to it, in order, before this
  // returns (unless another thread is already delivering; then that thread
  // delivers them).
  void subscribe(Listener listener);

 private:
  std::optional<std::string> inspect(const std::vector<std::string>& args) const;
  void announce(const std::string& href);
  // Delivers queued announcements until none is left, unless another call is
  // already doing so. Listeners are called without the lock held, one
  // announcement at a time, in announcement order.
  void deliver_pending();

  const std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
  std::vector<Listener> listeners_;
  std::deque<std::string> pending_;
  bool delivering_ = false;
};

}  // namespace tovrelunka
