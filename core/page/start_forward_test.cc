#include "start_forward.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace tovrelunka {
namespace {

const std::string START = "tovrelunka-app://localhost/";
const std::string ROOT = "https://meet.example.com/";
const std::string LINK = "https://meet.example.com/api/auth/desktop-redeem?token=t";
const std::string ROOM = "https://meet.example.com/room";

// Drives a StartForward the way the window shell does, from a script of
// what the engine and the router do, and records what the program does.
//   link      a sign-in link arrives; the program starts its load
//   arrive    a sign-in link arrives, its load not yet seen by the engine
//   navigate  the program's load of the link reaches the engine
//   fwd       the start page forwards to the service's home page
//   load X    the program loads X itself (ROOT, START)
//   redirect X  the service redirects the load under way to X
//   commit X  the window commits to a document of X
//   drop      the engine drops the pending load (the window shows what it committed to)
//   end       the engine stops loading
//   turn      the event loop's next turn: scheduled loads go out
// X is one of START, ROOT, LINK, ROOM.
struct Driver {
  StartForward forward{START, ROOT};
  std::string committed = START;
  std::string shown = START;
  std::vector<std::uint64_t> turns;
  std::vector<std::string> log;  // what the program did: "refused", "load X", "clear"

  static const std::string& address(const std::string& name) {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"START", START}, {"ROOT", ROOT}, {"LINK", LINK}, {"ROOM", ROOM}};
    for (const auto& [n, a] : names)
      if (n == name) return a;
    ADD_FAILURE() << "no address " << name;
    return START;
  }
  static std::string name(const std::string& url) {
    for (const char* n : {"START", "ROOT", "LINK", "ROOM"})
      if (address(n) == url) return n;
    return url;
  }

  void apply(const ForwardAnswer& a) {
    if (a.refuse) log.push_back("refused");
    if (a.clear_history) log.push_back("clear");
    if (a.turn) turns.push_back(*a.turn);
  }
  void program_load(const std::string& url) {
    shown = url;
    apply(forward.navigation(url, NavigationBy::Program, committed));
  }
  void step(const std::string& line) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb >> arg;
    if (verb == "link") {
      forward.link_arrived(LINK);
      program_load(LINK);
    } else if (verb == "arrive") {
      forward.link_arrived(LINK);
      shown = LINK;
    } else if (verb == "navigate") {
      program_load(LINK);
    } else if (verb == "fwd") {
      apply(forward.navigation(ROOT, NavigationBy::Page, committed));
    } else if (verb == "load") {
      program_load(address(arg));
    } else if (verb == "redirect") {
      shown = address(arg);
      apply(forward.navigation(address(arg), NavigationBy::Redirect, committed));
    } else if (verb == "commit") {
      committed = shown = address(arg);
      apply(forward.committed(committed));
    } else if (verb == "drop") {
      shown = committed;
    } else if (verb == "end") {
      apply(forward.loading_ended(committed, shown));
    } else if (verb == "turn") {
      auto due = std::move(turns);
      turns.clear();
      for (auto t : due) {
        if (auto url = forward.turn(t, committed)) {
          log.push_back("load " + name(*url));
          program_load(*url);
        }
      }
    } else {
      ADD_FAILURE() << "unknown step " << line;
    }
  }
  std::string run(const std::vector<std::string>& steps) {
    for (const auto& s : steps) step(s);
    std::string out;
    for (const auto& l : log) out += (out.empty() ? "" : ", ") + l;
    return out;
  }
};

TEST(StartForward, TheStartPagesForwardAndASignInLinkTable) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* want;  // what the program did
  };
  const Case cases[] = {
      {"the page's forward becomes the program's load; the start page leaves the history",
       {"fwd", "turn", "commit ROOT", "end"},
       "refused, load ROOT, clear"},
      {"the page's second forward while the program's load is on its way is refused, nothing else",
       {"fwd", "turn", "fwd", "commit ROOT", "end"},
       "refused, load ROOT, refused, clear"},
      {"a forward that displaced the program's load: resumed once the engine stopped",
       {"fwd", "turn", "fwd", "end", "turn", "commit ROOT", "end"},
       "refused, load ROOT, refused, load ROOT, clear"},
      {"the end first, then the displacing forward: resumed at once",
       {"fwd", "turn", "end", "fwd", "turn", "commit ROOT"},
       "refused, load ROOT, refused, load ROOT, clear"},
      {"a link before the page forwards: the forward never replaces it",
       {"link", "fwd", "redirect ROOM", "commit ROOM", "end"},
       "refused"},
      {"a link while the forward is scheduled: the scheduled forward gives way",
       {"fwd", "link", "turn", "redirect ROOM", "commit ROOM", "end"},
       "refused"},
      {"a link replacing the program's forward",
       {"fwd", "turn", "link", "redirect ROOM", "commit ROOM", "end"},
       "refused, load ROOT"},
      {"a link displaced after its redirect resumes at the redirect, never at the link",
       {"fwd", "turn", "link", "redirect ROOM", "fwd", "end", "turn", "commit ROOM", "end"},
       "refused, load ROOT, refused, load ROOM"},
      {"a link displaced without a redirect (answered, e.g. a refusal page) resumes as the forward",
       {"link", "fwd", "end", "turn", "commit ROOT", "end"},
       "refused, load ROOT, clear"},
      {"a link on the service page, answered",
       {"fwd", "turn", "commit ROOT", "link", "end", "redirect ROOM", "commit ROOM", "end"},
       "refused, load ROOT, clear"},
      {"a link whose load the engine drops before any answer is loaded again",
       {"fwd", "turn", "commit ROOT", "link", "drop", "end", "turn", "redirect ROOM", "commit ROOM",
        "end"},
       "refused, load ROOT, clear, load LINK"},
      {"the engine ends the service page's load while the link's is still on its way: nothing",
       {"fwd", "turn", "commit ROOT", "link", "end", "redirect ROOM", "commit ROOM", "end", "turn"},
       "refused, load ROOT, clear"},
      {"a link answered by a document of its own address is never loaded again",
       {"fwd", "turn", "commit ROOT", "link", "commit LINK", "end", "turn"},
       "refused, load ROOT, clear"},
      {"a load started after a dropped link supersedes it: the link is not loaded over it",
       {"fwd", "turn", "commit ROOT", "link", "drop", "end", "load ROOT", "turn", "commit ROOT",
        "end", "turn", "redirect ROOM", "commit ROOM", "end"},
       "refused, load ROOT, clear"},
      {"the link's redirect, whatever type the engine gives it, settles the link",
       {"fwd", "turn", "commit ROOT", "end", "link", "load ROOM", "commit ROOM", "end", "turn"},
       "refused, load ROOT, clear"},
      {"a link dropped again and again is loaded a few times, then given up",
       {"commit ROOT", "link", "drop", "end", "turn", "drop", "end", "turn", "drop", "end", "turn",
        "drop", "end", "turn"},
       "load LINK, load LINK, load LINK"},
      {"a link whose load the engine drops on the start page is loaded again, the page's forward "
       "refused meanwhile",
       {"link", "drop", "end", "fwd", "turn", "redirect ROOM", "commit ROOM", "end"},
       "refused, load LINK"},
      {"a link whose navigation the engine never starts is loaded again",
       {"fwd", "turn", "commit ROOT", "end", "arrive", "drop", "end", "turn", "redirect ROOM",
        "commit ROOM", "end"},
       "refused, load ROOT, clear, load LINK"},
      {"a displaced forward's resume gives way to a link that arrived meanwhile, and does not "
       "answer it",
       {"fwd", "turn", "fwd", "arrive", "end", "turn", "navigate", "redirect ROOM", "commit ROOM",
        "end", "turn"},
       "refused, load ROOT, refused"},
      {"the start page again (a page process died): a fresh start",
       {"fwd", "turn", "commit ROOT", "end", "load START", "commit START", "fwd", "turn",
        "commit ROOT", "end"},
       "refused, load ROOT, clear, refused, load ROOT, clear"},
  };
  for (const auto& c : cases) {
    Driver d;
    EXPECT_EQ(d.run(c.steps), c.want) << c.what;
  }
}

// Every order of the page's forward, the program's forward load, a link,
// the link's redirect and the commits, as far as the engine allows them:
// the window ends in the room, the link's address was asked for once when
// it was answered, and the start page never stays.
TEST(StartForward, NoInterleavingLosesTheLinkOrRedeemsItTwice) {
  // Events that may come in any order relative to each other (the page's
  // forward may come twice), with the link's chain in its own order.
  const std::vector<std::string> page = {"fwd", "fwd"};
  const std::vector<std::string> link = {"arrive", "navigate", "redirect ROOM", "commit ROOM",
                                         "end"};
  // All merges of the two chains, each kept in its order, with a turn
  // after the page's forwards so the program's own load can go out.
  std::vector<int> picks(page.size(), 0);
  picks.resize(page.size() + link.size(), 1);
  std::sort(picks.begin(), picks.end());
  int orders = 0;
  do {
    Driver d;
    std::size_t pi = 0, li = 0;
    std::vector<std::string> steps;
    for (int p : picks) {
      if (p == 0) {
        steps.push_back(page[pi++]);
        steps.push_back("turn");
      } else {
        steps.push_back(link[li++]);
      }
    }
    // Whatever was scheduled goes; the engine settles.
    steps.push_back("turn");
    steps.push_back("end");
    steps.push_back("turn");
    std::string trace;
    for (const auto& s : steps) trace += s + "; ";
    d.run(steps);
    EXPECT_EQ(d.committed, ROOM) << trace;
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "load LINK"), 0) << trace;
    EXPECT_FALSE(d.forward.pending_link()) << trace;
    ++orders;
  } while (std::next_permutation(picks.begin(), picks.end()));
  EXPECT_EQ(orders, 21);
}

}  // namespace
}  // namespace tovrelunka
