// The web engine's command-line switches: the ones the program runs with,
// and how they join the switches a user gives in QTWEBENGINE_CHROMIUM_FLAGS.
//
// The list below is the one place the program's switches are written down;
// the window shell passes them to the engine and the bench's bare-engine
// floor (bench/floor/engine_floor.cc) includes this header for the same
// list. The header stays plain C++17 for the floor's sake.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrelunka {

// "--site-per-process" gives every site a renderer process of its own: the
// start page (the program's own origin, which may call the bridge) never
// shares one with the service, and the start page's process ends, with all
// it drew, once the window has moved on to the service.
// "SpareRendererForSitePerProcess" off: the engine keeps no spare renderer
// process started in advance for a next site. The one window stays on the
// service, whose renderer the program's load of the service starts; a
// spare costs a process's start and memory for the whole session, and the
// engine did not even use the one it had started with for that load.
inline constexpr const char* ENGINE_SWITCHES[] = {
    "--site-per-process",
    "--disable-features=SpareRendererForSitePerProcess",
};

// The environment variable users and distributions tune the engine with.
inline constexpr const char* ENGINE_SWITCHES_VARIABLE = "QTWEBENGINE_CHROMIUM_FLAGS";

// The switches in a QTWEBENGINE_CHROMIUM_FLAGS value, split as the engine
// splits it: at spaces, with double quotes grouping (and dropped).
std::vector<std::string> split_engine_switches(std::string_view text);

// The switches as one value the engine splits back into the same list.
std::string join_engine_switches(const std::vector<std::string>& switches);

// The user's switches with the program's added: a user's switch of the same
// name as one of the program's is dropped (the program's wins), and the
// feature lists (--enable-features, --disable-features) are joined: a
// feature the program enables or disables leaves the user's other list and
// joins the same list, the user's other features stay. Everything else of
// the user's is kept in its order, the program's switches follow.
std::vector<std::string> merge_engine_switches(const std::vector<std::string>& user,
                                               const std::vector<std::string>& program);

// The program's switches (ENGINE_SWITCHES) as a list.
std::vector<std::string> program_engine_switches();

}  // namespace tovrelunka
