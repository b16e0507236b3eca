// The start page's forward to the service, and a sign-in link's load, as
// decisions: the window shell reports what the engine does (navigations,
// the end of loading, the document the window has committed to, a turn of
// the event loop it was asked for) and applies the answers (refuse a
// navigation, load an address on the next turn, drop the start page from
// the history).
//
// The start page forwards to the service's home page by itself (its refresh
// element, its timed script). The program turns that forward into a load
// of its own: a load the program starts gets a renderer process of the
// service's own, so nothing of the start page stays in the service's
// process. The page's forwards are refused while the start page is the
// window's document; the first one becomes the program's load of the
// service's home page.
//
// A forward the engine lets through while the program's load waits for its
// page process takes the frame over from that load even though it is
// refused: both end. The program then resumes its load where the service's
// answer led (a redirect), never by asking again for an address the service
// has answered (a sign-in's redeem address is used once).
//
// A sign-in link's load (link_arrived, then the load the program starts for
// it) is watched until any main-frame navigation follows its own (the
// service's redirect, whatever type the engine reports it with, or a newer
// load) or a document of its address is shown. Should the engine stop
// loading with none of these and the window no longer showing the link's
// address (the link's load dropped without a trace), the link is loaded
// again, a few times at most; a link with a trace is never loaded again.
//
// A load the program schedules goes out only if no other load was started
// by the program in the meantime: it would replace that newer load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelunka {

// Who asks for a main-frame navigation.
enum class NavigationBy {
  Program,   // a load the program started (typed)
  Redirect,  // the server's redirect of the load under way
  Page,      // the page itself (script, refresh element, link, form)
};

struct ForwardAnswer {
  bool refuse = false;                // refuse the navigation asked about
  std::optional<std::uint64_t> turn;  // call turn(ticket) on the next turn of the event loop
  bool clear_history = false;         // the start page leaves the history
};

class StartForward {
 public:
  // `start`: the start page's address; `service_home`: where it forwards.
  StartForward(std::string start, std::string service_home);

  // Each event comes with the address of the document the window has
  // committed to (the history's current entry), `committed`.

  // A main-frame navigation to `url` asks to go ahead.
  ForwardAnswer navigation(std::string_view url, NavigationBy by, std::string_view committed);
  // The engine has stopped loading (succeeded, failed or stopped alike: it
  // reports the end once nothing loads any more). `shown`: the address the
  // window shows, which is a pending load's own until it ends.
  ForwardAnswer loading_ended(std::string_view committed, std::string_view shown);
  // The window's document or address changed.
  ForwardAnswer committed(std::string_view committed);
  // A sign-in link's address is about to be loaded by the program.
  void link_arrived(std::string_view url);
  // The turn asked for: the address to load now, if any.
  std::optional<std::string> turn(std::uint64_t ticket, std::string_view committed);

  // The sign-in link being watched, if any (for tests and diagnostics).
  const std::optional<std::string>& pending_link() const { return link_; }

  // How often a link whose load was dropped unanswered is loaded again.
  static constexpr int LINK_RETRIES = 3;

 private:
  bool shows_start_page(std::string_view committed) const;
  ForwardAnswer schedule(std::string url, bool only_on_start_page);
  ForwardAnswer left_start_page(std::string_view committed);
  ForwardAnswer watch_link(ForwardAnswer answer, std::string_view shown);
  void forget_forward();

  std::string start_;
  std::string service_home_;

  // Loads the program asked for, counted as it asks (a link's before the
  // engine knows of it); a scheduled load goes out only if this has not
  // moved since. Never reset. Not the engine's count of loads started
  // (core/page/page_loads.h): the forward must know of a load before the
  // engine reports it.
  std::uint64_t program_loads_ = 0;

  // The program's load from the start page.
  bool load_on_its_way_ = false;
  std::uint64_t load_number_ = 0;  // program_loads_ as it started
  bool forwarded_ = false;         // that load is the page's forward
  std::string asked_;              // the address it was started with
  std::string reached_;            // where it has got to, its redirects followed
  // A page's forward took the frame over from it (displaced); the engine
  // has stopped loading since (stopped). Both: the load is resumed.
  bool displaced_ = false;
  bool stopped_ = false;

  // The scheduled load.
  struct Scheduled {
    std::uint64_t ticket = 0;
    std::uint64_t loads = 0;
    std::string url;
    bool only_on_start_page = false;
  };
  std::optional<Scheduled> scheduled_;
  std::uint64_t tickets_ = 0;

  // The sign-in link under watch and whether the service has answered it.
  std::optional<std::string> link_;
  bool link_answered_ = false;
  int link_retries_ = 0;
};

}  // namespace tovrelunka
