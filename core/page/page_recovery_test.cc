#include "page_recovery.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"

namespace tovrelunka {
namespace {

const std::string S = std::string(SERVICE_BASE_URL) + "/";
const std::string LINK = std::string(SERVICE_BASE_URL) + "/api/auth/desktop-redeem?token=t";
const std::string OTHER = "https://other.example/";
const std::string RETRY = "data:text/html;charset=UTF-8,";  // the retry page, as the engine lists it

// Drives a PageRecovery the way the window shell does, from a script of what
// the engine and the timers do, and records what the program does. The
// timers are the shell's: the bound's runs between the answers that start
// and stop it; a turn runs what was asked for on it.
//   nav X            a main-frame navigation to X goes ahead
//   start X          the engine starts a main-frame load of X
//   progress         the load makes progress
//   ok X             the load of X succeeded;  okerr X: with the engine's error page
//   fail X KIND      the load of X failed: conn, dns, other, or an HTTP status
//   stop X           the load of X stopped
//   bound            the bound's timer runs out (only if it runs)
//   turn             the event loop's next turn
//   ended            the page process ends
//   reload           the reload's timer runs out (only if it runs)
//   wait N           N seconds pass
// X is one of S (the service), LINK (a sign-in link's redeem address, on
// the service), OTHER (another site), RETRY (the retry page).
// What the program did: "stop", "retry N WHY" (the retry page, automatic
// retry in N s; WHY is network, gateway NNN or bound), "skipped", "reload
// in N ms", "start page".
struct Driver {
  PageRecovery recovery;
  PageRecovery::Clock::time_point now = PageRecovery::Clock::time_point{} + std::chrono::hours(1);
  bool bound_runs = false;
  std::vector<std::uint64_t> turns;
  std::optional<std::uint64_t> reload;
  std::vector<std::string> log;

  static std::string address(const std::string& name) {
    if (name == "S") return S;
    if (name == "LINK") return LINK;
    if (name == "OTHER") return OTHER;
    if (name == "RETRY") return RETRY;
    ADD_FAILURE() << "unknown address " << name;
    return {};
  }

  static std::string why(const std::string& html) {
    const auto at = html.find("id=\"reason\">");
    const auto text = html.substr(at + 12, html.find('<', at) - at - 12);
    if (text == "Check your network connection.") return "network";
    if (text.starts_with("The service answered ")) return "gateway " + text.substr(21, 3);
    if (text.starts_with("The service did not answer within")) return "bound";
    return "? " + text;
  }

  void apply(const RecoveryAnswer& answer) {
    if (answer.load_bound == BoundTimer::Start) bound_runs = true;
    if (answer.load_bound == BoundTimer::Stop) bound_runs = false;
    if (answer.stop_loading) log.push_back("stop");
    if (answer.retry_turn) turns.push_back(*answer.retry_turn);
    if (answer.retry_page) {
      log.push_back("retry " + std::to_string(answer.retry_seconds) + " " + why(*answer.retry_page));
    }
    if (answer.retry_page_skipped) log.push_back("skipped");
    if (answer.reload) {
      reload = answer.reload->ticket;
      log.push_back("reload in " + std::to_string(answer.reload->delay.count()) + " ms");
    }
    if (answer.load_start_page) log.push_back("start page");
  }

  void end(LoadEnd::Status status, const std::string& url, LoadEnd::Failure failure = {},
           int code = 0, bool error_page = false) {
    LoadEnd e;
    e.status = status;
    e.url = url;
    e.failure = failure;
    e.code = code;
    e.error_page = error_page;
    apply(recovery.load_ended(e));
  }

  void step(const std::string& line) {
    std::istringstream in(line);
    std::string verb, x, kind;
    in >> verb >> x >> kind;
    if (verb == "nav") {
      apply(recovery.navigation(address(x)));
    } else if (verb == "start") {
      apply(recovery.load_started(address(x)));
    } else if (verb == "progress") {
      apply(recovery.load_progressed());
    } else if (verb == "ok" || verb == "okerr") {
      end(LoadEnd::Status::Succeeded, address(x), LoadEnd::Failure::None, 0, verb == "okerr");
    } else if (verb == "stop") {
      end(LoadEnd::Status::Stopped, address(x));
    } else if (verb == "fail") {
      if (kind == "conn") {
        end(LoadEnd::Status::Failed, address(x), LoadEnd::Failure::Connection);
      } else if (kind == "dns") {
        end(LoadEnd::Status::Failed, address(x), LoadEnd::Failure::NameLookup);
      } else if (kind == "other") {
        end(LoadEnd::Status::Failed, address(x), LoadEnd::Failure::Other);
      } else {
        end(LoadEnd::Status::Failed, address(x), LoadEnd::Failure::HttpStatus, std::stoi(kind));
      }
    } else if (verb == "bound") {
      if (!bound_runs) return;
      bound_runs = false;
      apply(recovery.load_bound_fired());
    } else if (verb == "turn") {
      const auto due = std::move(turns);
      turns.clear();
      for (auto ticket : due) apply(recovery.retry_turn(ticket, now));
    } else if (verb == "ended") {
      apply(recovery.page_process_ended(now));
    } else if (verb == "reload") {
      if (!reload) return;
      const auto ticket = *reload;
      reload.reset();
      apply(recovery.reload_timer_fired(ticket));
    } else if (verb == "wait") {
      now += std::chrono::seconds(std::stoi(x));
    } else {
      ADD_FAILURE() << "unknown step " << line;
    }
  }

  std::string run(const std::vector<std::string>& script) {
    for (const auto& line : script) step(line);
    std::string out;
    for (const auto& entry : log) out += (out.empty() ? "" : ", ") + entry;
    return out;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> script;
  const char* expected;
};

// A retry page shown and loaded, as the shell's answer brings it.
const std::vector<std::string> RETRY_SHOWN = {"turn", "start RETRY", "ok RETRY"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PageRecovery, ScriptedInterleavings) {
  const Case cases[] = {
      // The retry page and its back-off.
      {"unreachable, then its retries back off",
       std::vector<std::string>{"nav S", "start S", "fail S conn"} + RETRY_SHOWN +
           std::vector<std::string>{"wait 3", "start S", "fail S dns"} + RETRY_SHOWN +
           std::vector<std::string>{"wait 6", "start S", "fail S conn", "turn"},
       "retry 3 network, retry 6 network, retry 12 network"},
      {"a gateway's answer, and only a gateway's",
       {"start S", "fail S 503", "turn", "start S", "fail S 500", "turn", "start S", "fail S 404",
        "turn", "start S", "fail S 502", "turn"},
       "retry 3 gateway 503, retry 6 gateway 502"},
      {"another site's failure, or another kind of failure, keeps the engine's page",
       {"start OTHER", "fail OTHER conn", "turn", "start S", "fail S other", "turn", "start S",
        "stop S", "turn"},
       ""},
      {"a page of the service that loads ends the run",
       std::vector<std::string>{"start S", "fail S conn"} + RETRY_SHOWN +
           std::vector<std::string>{"start S", "ok S", "start S", "fail S conn", "turn"},
       "retry 3 network, retry 3 network"},
      {"the engine's error page and another site's page do not end the run",
       std::vector<std::string>{"start S", "fail S conn"} + RETRY_SHOWN +
           std::vector<std::string>{"start S", "okerr S", "start OTHER", "ok OTHER", "start S",
                                    "fail S conn", "turn"},
       "retry 3 network, retry 6 network"},
      // The retry page's one turn.
      {"a load started in the turn is newer: it stays, and the back-off with it",
       {"start S", "fail S conn", "start LINK", "turn", "fail LINK conn", "turn"},
       "skipped, retry 3 network"},
      {"a load started and ended in the turn still stays",
       {"start S", "fail S conn", "start LINK", "ok LINK", "turn"}, "skipped"},
      {"two failures in one turn give one page, the first one's",
       {"start S", "fail S 504", "fail S conn", "turn", "turn"}, "retry 3 gateway 504"},
      {"a failure after the turn gets its own page",
       std::vector<std::string>{"start S", "fail S conn"} + RETRY_SHOWN +
           std::vector<std::string>{"start S", "fail S 503", "turn"},
       "retry 3 network, retry 6 gateway 503"},
      // The load bound.
      {"a service load without progress is stopped and replaced",
       {"nav S", "start S", "progress", "bound", "stop S", "turn"}, "stop, retry 3 bound"},
      {"a load that ended is not stopped",
       {"nav S", "start S", "ok S", "bound", "turn"}, ""},
      {"another site's load is not bounded, and ends the service's watch",
       {"nav S", "start S", "nav OTHER", "bound", "start OTHER", "bound"}, ""},
      {"a navigation within the document loads nothing and cannot stall",
       {"start S", "ok S", "nav S", "bound", "turn"}, ""},
      {"a load started in the stopped load's turn stays",
       {"nav S", "start S", "bound", "stop S", "start LINK", "turn"}, "stop, skipped"},
      {"the bound's page and a failure in the same turn: one page, the bound's",
       {"nav S", "start S", "bound", "fail S conn", "turn"}, "stop, retry 3 bound"},
      // The reload after the page process ended.
      {"the page process ends: the start page at once, then after growing waits",
       {"start S", "ok S", "ended", "reload", "start S", "ok S", "wait 1", "ended", "reload",
        "start S", "ok S", "wait 2", "ended", "reload"},
       "reload in 0 ms, start page, reload in 1000 ms, start page, reload in 2000 ms, start page"},
      {"a page that ran two minutes starts afresh",
       {"ended", "reload", "start S", "ok S", "wait 120", "ended", "reload"},
       "reload in 0 ms, start page, reload in 0 ms, start page"},
      {"a load started while a reload waits is newer: the reload gives way",
       {"ended", "wait 1", "ended", "start LINK", "reload"}, "reload in 0 ms, reload in 1000 ms"},
      {"an end during the wait replaces the reload waiting",
       {"ended", "ended", "reload", "reload"}, "reload in 0 ms, reload in 1000 ms, start page"},
      {"the page process ends during the retry page: the start page, and the back-off goes on",
       std::vector<std::string>{"start S", "fail S conn"} + RETRY_SHOWN +
           std::vector<std::string>{"ended", "reload", "start S", "fail S conn", "turn"},
       "retry 3 network, reload in 0 ms, start page, retry 6 network"},
      {"the page process ends while the retry page waits for its turn: the page first, and "
       "the reload gives way to its load",
       {"start S", "fail S conn", "ended", "turn", "start RETRY", "reload"},
       "reload in 0 ms, retry 3 network"},
      {"the page process ends while the retry page waits, its reload comes first: the retry "
       "page still shows",
       {"start S", "fail S conn", "ended", "reload", "turn"},
       "reload in 0 ms, start page, retry 3 network"},
  };
  for (const auto& c : cases) {
    Driver driver;
    EXPECT_EQ(driver.run(c.script), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovrelunka
