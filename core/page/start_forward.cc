#include "start_forward.h"

#include <utility>

namespace tovrelunka {
namespace {

// "scheme://host:port" of an absolute address, or empty.
std::string_view origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path);
}

ForwardAnswer refused() {
  ForwardAnswer answer;
  answer.refuse = true;
  return answer;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto oa = origin_of(a);
  return !oa.empty() && oa == origin_of(b);
}

}  // namespace

StartForward::StartForward(std::string start, std::string service_home)
    : start_(std::move(start)), service_home_(std::move(service_home)) {}

bool StartForward::shows_start_page(std::string_view committed) const {
  // The page's address is no guide: a load the program starts shows its
  // address at once, while the start page is still the document that runs
  // (and can still forward).
  return same_origin(committed, start_);
}

void StartForward::forget_forward() {
  load_on_its_way_ = false;
  forwarded_ = false;
  asked_.clear();
  reached_.clear();
  displaced_ = false;
  stopped_ = false;
}

void StartForward::link_arrived(std::string_view url) {
  // The program is about to load it: a load scheduled before gives way.
  ++program_loads_;
  link_ = std::string(url);
  link_answered_ = false;
  link_retries_ = 0;
}

ForwardAnswer StartForward::schedule(std::string url, bool only_on_start_page) {
  // Not from within the engine's callbacks: on the next turn, and only if
  // no other load was started by then.
  scheduled_ = Scheduled{++tickets_, program_loads_, std::move(url), only_on_start_page};
  ForwardAnswer answer;
  answer.turn = scheduled_->ticket;
  return answer;
}

std::optional<std::string> StartForward::turn(std::uint64_t ticket, std::string_view committed) {
  if (!scheduled_ || scheduled_->ticket != ticket) return std::nullopt;
  auto due = std::move(*scheduled_);
  scheduled_.reset();
  if (due.loads != program_loads_) return std::nullopt;
  if (due.only_on_start_page && !shows_start_page(committed)) return std::nullopt;
  return std::move(due.url);
}

ForwardAnswer StartForward::navigation(std::string_view url, NavigationBy by,
                                       std::string_view committed) {
  const bool on_start_page = shows_start_page(committed);
  // Any main-frame navigation after the link's own, but the start page's
  // forward, settles the link: the service's answer (a redirect, whatever
  // type the engine gives it) or a newer load. Only a link the engine
  // dropped without a trace is loaded again, so it is never redeemed twice.
  const bool the_link = by == NavigationBy::Program && link_ && url == *link_;
  const bool the_forward = by != NavigationBy::Program && on_start_page && url == service_home_;
  if (link_ && !the_link && !the_forward) link_answered_ = true;
  if (by == NavigationBy::Program) {
    ++program_loads_;
    if (link_ && url != *link_ && link_answered_) {
      link_.reset();  // its answer has been seen; a new load moves on
    }
    // The start page itself (again, after a page process died, say): a
    // fresh start.
    if (same_origin(url, start_)) {
      forget_forward();
      return {};
    }
    if (!on_start_page) return {};
    // One of the program's loads from the start page (the forward, a
    // sign-in link's redeem address): the page's forward coming after it
    // does not replace it.
    load_on_its_way_ = true;
    load_number_ = program_loads_;
    forwarded_ = url == service_home_;
    asked_ = std::string(url);
    reached_ = std::string(url);
    displaced_ = false;
    stopped_ = false;
    return {};
  }
  if (!on_start_page) {
    // The service's redirect of the link's load is its answer.
    if (by == NavigationBy::Redirect && link_) link_answered_ = true;
    return {};
  }
  // The start page forwards to the service's root only; another address
  // while the program's load is on its way is that load's redirect.
  if (url != service_home_) {
    if (load_on_its_way_ && !displaced_) {
      reached_ = std::string(url);
      if (link_ && asked_ == *link_) link_answered_ = true;
    }
    return {};
  }
  // The page's forward: refused. Arriving while the program's load is on
  // its way, it has taken the frame's navigation over from that load: the
  // engine lets a page's forward do so only once the load is past its
  // request, so the service has answered it (the link's, too).
  if (load_on_its_way_) {
    displaced_ = true;
    if (link_ && asked_ == *link_) link_answered_ = true;
    if (!stopped_) return refused();
    // The engine had already stopped: resume at once.
    ForwardAnswer answer = loading_ended(committed, committed);
    answer.refuse = true;
    return answer;
  }
  // The first forward becomes the program's load; one already scheduled
  // (the forward, a link's load) is not replaced.
  if (scheduled_) return refused();
  ForwardAnswer answer = schedule(service_home_, /*only_on_start_page=*/true);
  answer.refuse = true;
  return answer;
}

ForwardAnswer StartForward::left_start_page(std::string_view committed) {
  // The window has committed to a document other than the start page: the
  // forward is over. Once the service page is shown, the start page leaves
  // the history, as the page's own replacing forward would.
  const bool forwarded = forwarded_ && committed == service_home_;
  const bool was_forwarding = load_on_its_way_;
  forget_forward();
  if (link_ && committed == *link_) link_answered_ = true;
  ForwardAnswer answer;
  answer.clear_history = forwarded && was_forwarding;
  return answer;
}

ForwardAnswer StartForward::committed(std::string_view committed) {
  if (shows_start_page(committed)) return {};
  return left_start_page(committed);
}

ForwardAnswer StartForward::loading_ended(std::string_view committed, std::string_view shown) {
  ForwardAnswer answer;
  if (!shows_start_page(committed)) {
    answer = left_start_page(committed);
  } else if (load_on_its_way_) {
    // Which of the two comes first, the refused forward or the end of the
    // program's load, depends on the engine's timing: any end counts.
    stopped_ = true;
    if (displaced_) {
      // Resume the displaced load: at the address its answer led to, any
      // other as the page's forward. Never the asked address again: the
      // service has answered it. Not at all when the program has asked for
      // a load since (a link arriving).
      displaced_ = false;
      stopped_ = false;
      if (load_number_ != program_loads_) return watch_link(answer, shown);
      return schedule(reached_ != asked_ ? reached_ : service_home_, /*only_on_start_page=*/true);
    }
  }
  return watch_link(answer, shown);
}

ForwardAnswer StartForward::watch_link(ForwardAnswer answer, std::string_view shown) {
  if (!link_) return answer;
  if (link_answered_) {
    link_.reset();
    return answer;
  }
  // Its load is on its way: the window shows its address from the moment
  // the program asks for it until the engine drops it.
  if (shown == *link_) return answer;
  // The engine has stopped loading and the service never answered the
  // link's load: it was dropped before its request was answered, so the
  // link is still unused. Load it again, a few times at most.
  if (link_retries_ >= LINK_RETRIES) {
    link_.reset();
    return answer;
  }
  // Should this load be overtaken by a newer one, the link is asked for at
  // the next end of loading.
  ++link_retries_;
  forget_forward();
  ForwardAnswer again = schedule(*link_, /*only_on_start_page=*/false);
  again.clear_history = answer.clear_history;
  return again;
}

}  // namespace tovrelunka
