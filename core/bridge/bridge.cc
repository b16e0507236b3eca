/*
 * Routes each page call to native code through a fixed table. Entries are keyed as
 * "plugin:<group>|<op>", as bare program commands, or as a group wildcard. Bridge::handle first
 * judges the call against the access table and sends polls straight to the event hub. Otherwise it
 * looks up a handler and runs it with a Call that bundles the caller, its arguments, the access
 * decision and the services the bridge holds. Handlers answer right away, from host facts, or
 * later through dispatch_command's callback. Small argument readers turn malformed JSON fields
 * into "invalid args" errors, and a lazily built index serves the lookups and the key, group and
 * command queries.
 */
#include "bridge.h"

#include <map>
#include <set>

#include "bridge_operations.h"
#include "deep_link_service.h"
#include "shell_open.h"

namespace tovrelunka {
namespace {

using json = nlohmann::json;

// A missing key and a value of the wrong type give the same error. If args is not an object at
// all, nlohmann's find returns end(), so that case fails the same way.
Result<std::string> string_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) {
    return fail(std::string("invalid args: \"") + name + "\" must be a string");
  }
  return it->get<std::string>();
}

// The whole array is refused if any element is not a string; ["a", 1] fails at its second item. An
// empty array passes and yields an empty vector.
Result<std::vector<std::string>> strings_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_array()) {
    return fail(std::string("invalid args: \"") + name + "\" must be an array of strings");
  }
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string()) {
      return fail(std::string("invalid args: \"") + name + "\" must be an array of strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::uint64_t> number_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
    return fail(std::string("invalid args: \"") + name + "\" must be a non-negative integer");
  }
  return it->get<std::uint64_t>();
}

// An error passes through untouched; a value is converted with nlohmann's json conversion for T.
template <typename T>
Result<json> to_json(Result<T> value) {
  if (!value) return std::unexpected(value.error());
  return json(*value);
}

// ------------------------------------------------------ the operation table

// One call on its way to its operation: the caller, its arguments, the
// access decision, and the parts of the program the operations work with.
struct Call {
  const Caller& caller;
  std::string_view key;
  const json& args;
  const AccessAllowed& allowed;
  const ShellConfig& config;
  BridgeHost& host;
  DeepLinkService& deep_links;
  EventHub& events;
  const BaseDirectories& dirs;
  const std::string& cwd;
  // Every field is a reference to handle's locals or the Bridge's members. Anything that answers
  // after the handler returns must copy what it needs, as run_program_command copies answer.
  const BridgeAnswer& answer;

  // The operation's name inside its group: "inner_size" for
  // "plugin:window|inner_size".
  std::string_view op() const {
    // The split is at the first '|'. A bare command key such as "open_oauth_signin" has none and
    // is returned whole; "plugin:path|join" gives "join".
    auto bar = key.find('|');
    return bar == std::string_view::npos ? key : key.substr(bar + 1);
  }
};

// Runs one operation and answers it exactly once.
using Handler = void (*)(const Call&);

// Most operations answer at once with a value or an error.
template <Result<json> (*Run)(const Call&)>
void answer_with(const Call& call) {
  // Run is a template argument, so each table entry gets its own plain function that fits the
  // Handler pointer type.
  call.answer(Run(call));
}

// The program's own command. It takes no argument from the page.
void run_program_command(const Call& call) {
  // The lambda captures the answer by value because the command may finish later on another
  // thread, after this Call's references are gone. A successful status answers null and a failed
  // one answers its error. When the host returns false, the call is answered here instead.
  if (!call.host.dispatch_command(call.key, [answer = call.answer](Status status) {
        if (status) {
          answer(json(nullptr));
        } else {
          answer(std::unexpected(status.error()));
        }
      })) {
    call.answer(fail("Command " + std::string(call.key) + " not found"));
  }
}

Result<json> run_shell_open(const Call& call) {
  // Each step stops at its first error. The address is read from the args, then checked against
  // the scope in the access decision, and only then opened.
  auto address = shell_open_address(call.args);
  if (!address) return std::unexpected(address.error());
  auto checked = check_shell_open(*address, call.allowed.scope);
  if (!checked) return std::unexpected(checked.error());
  auto opened = call.host.open_with_system(*checked);
  if (!opened) return std::unexpected(opened.error());
  return json(nullptr);
}

// ------------------------------------------------- windows and web views

json size_json(Extent size, double scale) {
  // Values are multiplied by the scale and truncated toward zero by the int cast. A width of 800
  // at scale 1.25 reports 1000, and 801 at scale 1.5 reports 1201, since 1201.5 is truncated.
  return {{"width", static_cast<int>(size.width * scale)},
          {"height", static_cast<int>(size.height * scale)}};
}

// Positions are scaled and truncated like sizes, so x = -3 at scale 1.5 gives -4.5 and reports -4.
json position_json(Point point, double scale) {
  return {{"x", static_cast<int>(point.x * scale)}, {"y", static_cast<int>(point.y * scale)}};
}

json monitor_json(const std::optional<MonitorFacts>& monitor) {
  // A missing monitor becomes JSON null. Its size and position are scaled by that monitor's own
  // scale, not by a window's.
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"size", size_json(monitor->size, monitor->scale)},
          {"position", position_json(monitor->position, monitor->scale)},
          {"scaleFactor", monitor->scale}};
}

// An answer about the desktop as a whole.
template <json (*Answer)(const DesktopFacts&)>
void desktop_query(const Call& call) {
  // The host is asked for fresh desktop facts on every call; nothing is cached between calls.
  call.answer(Answer(call.host.desktop_facts()));
}

// The window a window operation is about: the calling window unless the
// page names another.
std::string window_asked_about(const Call& call) {
  // A "label" that is absent or not a string falls back to the caller's window rather than
  // failing.
  if (auto it = call.args.find("label"); it != call.args.end() && it->is_string()) {
    return it->get<std::string>();
  }
  return call.caller.window_label;
}

// An answer about one window, from its facts.
template <json (*Answer)(const WindowFacts&)>
void window_query(const Call& call) {
  auto facts = call.host.window_facts(window_asked_about(call));
  // An unknown label answers "window not found"; otherwise the template's Answer function maps the
  // facts to JSON.
  if (!facts) return call.answer(fail("window not found"));
  call.answer(Answer(*facts));
}

// An answer about the calling web view. Each window holds one web view,
// labelled like its window.
template <json (*Answer)(const WindowFacts&)>
void webview_query(const Call& call) {
  // Any "label" argument is ignored here. The caller's web view label is looked up directly as a
  // window label.
  auto facts = call.host.window_facts(call.caller.webview_label);
  if (!facts) return call.answer(fail("webview not found"));
  call.answer(Answer(*facts));
}

void toggle_maximize(const Call& call) {
  const std::string label = window_asked_about(call);
  auto facts = call.host.window_facts(label);
  if (!facts) return call.answer(fail("window not found"));
  // A maximized window is restored, and any other window is maximized. The facts are read first,
  // so change_window only ever receives a label that exists, as BridgeHost expects.
  call.host.change_window(label, facts->maximized ? WindowChange::Restore : WindowChange::Maximize);
  call.answer(json(nullptr));
}

void toggle_devtools(const Call& call) {
  const std::string& label = call.caller.webview_label;
  // The existence check runs before change_window for the same reason as in toggle_maximize.
  if (!call.host.window_facts(label)) return call.answer(fail("webview not found"));
  call.host.change_window(label, WindowChange::OpenDevtools);
  call.answer(json(nullptr));
}

json all_windows(const DesktopFacts& d) { return d.window_labels; }
json all_webviews(const DesktopFacts& d) {
  json views = json::array();
  // Each view reports the same label as both its own label and its window's label.
  for (const auto& label : d.window_labels) views.push_back({{"label", label}, {"windowLabel", label}});
  return views;
}
json all_monitors(const DesktopFacts& d) {
  json monitors = json::array();
  for (const auto& monitor : d.monitors) monitors.push_back(monitor_json(monitor));
  return monitors;
}
json primary_monitor(const DesktopFacts& d) { return monitor_json(d.primary_monitor); }
// A scale of 1.0 leaves the cursor position exactly as the host reports it.
json cursor_position(const DesktopFacts& d) { return position_json(d.cursor, 1.0); }
// Notions of mobile systems: nothing on a desktop.
json mobile_only(const DesktopFacts&) { return nullptr; }

json inner_size(const WindowFacts& w) { return size_json(w.inner_size, w.scale); }
json outer_size(const WindowFacts& w) { return size_json(w.outer_size, w.scale); }
json inner_position(const WindowFacts& w) { return position_json(w.inner_position, w.scale); }
json outer_position(const WindowFacts& w) { return position_json(w.outer_position, w.scale); }
json scale_factor(const WindowFacts& w) { return w.scale; }
json title(const WindowFacts& w) { return w.title; }
json current_monitor(const WindowFacts& w) { return monitor_json(w.monitor); }
json is_visible(const WindowFacts& w) { return w.visible; }
json is_focused(const WindowFacts& w) { return w.focused; }
json is_minimized(const WindowFacts& w) { return w.minimized; }
json is_maximized(const WindowFacts& w) { return w.maximized; }
json is_fullscreen(const WindowFacts& w) { return w.fullscreen; }
json is_enabled(const WindowFacts& w) { return w.enabled; }
// The value is inverted: a window counts as decorated when it is not frameless.
json is_decorated(const WindowFacts& w) { return !w.frameless; }
json is_always_on_top(const WindowFacts& w) { return w.stays_on_top; }
// A window counts as resizable only when its minimum and maximum sizes differ. Bounds of 800x600
// and 800x600 give false.
json is_resizable(const WindowFacts& w) { return w.minimum_size != w.maximum_size; }
// The user can always maximize, minimize and close the program's windows.
json always_true(const WindowFacts&) { return true; }
// A lightness of 127 or below gives "dark", and 128 or above gives "light".
json theme(const WindowFacts& w) { return w.background_lightness < 128 ? "dark" : "light"; }
json webview_size(const WindowFacts& w) { return size_json(w.view_size, w.scale); }
json webview_position(const WindowFacts& w) { return position_json(w.view_position, w.scale); }

// -------------------------------------------------------- other operations

// Groups the access table lists but this shell does not offer to pages.
Result<json> run_unsupported(const Call& call) {
  // The message is rebuilt from the group and the op, so it names the key actually called rather
  // than the wildcard entry. "plugin:tray|new" reads "plugin:tray|new is not supported by this
  // program".
  return fail("plugin:" + std::string(key_group(call.key)) + "|" + std::string(call.op()) +
              " is not supported by this program");
}

Result<json> run_path_list(const Call& call) {
  auto parts = strings_arg(call.args, "paths");
  if (!parts) return std::unexpected(parts.error());
  // Both ops take "paths". "join" combines them alone, while "resolve" also uses the bridge's
  // working directory.
  return call.op() == "join" ? to_json(path_join(*parts)) : to_json(path_resolve(*parts, call.cwd));
}

Result<json> run_resolve_directory(const Call& call) {
  auto directory = number_arg(call.args, "directory");
  if (!directory) return std::unexpected(directory.error());
  std::string sub;
  // "path" is optional; when it is absent, sub stays empty.
  if (auto it = call.args.find("path"); it != call.args.end()) {
    if (!it->is_string()) return fail("invalid args: \"path\" must be a string");
    sub = it->get<std::string>();
  }
  // Larger values are refused before the narrowing cast, which would otherwise keep only the low
  // 32 bits. For example, 4294967297 would become directory 1.
  if (*directory > UINT32_MAX) return fail("invalid args: unknown directory");
  return to_json(resolve_directory(call.dirs, static_cast<std::uint32_t>(*directory), sub));
}

// The path operations on one path, given as "path".
Result<json> run_one_path(const Call& call) {
  // Every op routed here needs "path". The first four ops return early, and any other op name
  // reaching this function is handled as basename.
  auto path = string_arg(call.args, "path");
  if (!path) return std::unexpected(path.error());
  const std::string_view op = call.op();
  if (op == "normalize") return to_json(normalize_path(*path));
  if (op == "is_absolute") return json(is_absolute_path(*path));
  if (op == "dirname") return to_json(path_dirname(*path));
  if (op == "extname") return to_json(path_extname(*path));
  std::optional<std::string> ext;
  // A null "ext" is treated as absent; any other non-string value is an error.
  if (auto it = call.args.find("ext"); it != call.args.end() && !it->is_null()) {
    if (!it->is_string()) return fail("invalid args: \"ext\" must be a string");
    ext = it->get<std::string>();
  }
  return to_json(path_basename(*path, ext ? std::optional<std::string_view>(*ext) : std::nullopt));
}

Result<json> run_event_listen(const Call& call) {
  // Both "event" and "handler" are required. Whatever listen returns is sent back to the page as
  // the answer.
  auto event = string_arg(call.args, "event");
  if (!event) return std::unexpected(event.error());
  auto handler = number_arg(call.args, "handler");
  if (!handler) return std::unexpected(handler.error());
  return json(call.events.listen(*event, call.caller, *handler));
}

Result<json> run_event_unlisten(const Call& call) {
  auto id = number_arg(call.args, "eventId");
  if (!id) return std::unexpected(id.error());
  // Removal is keyed on the caller's document together with the id.
  call.events.unlisten(call.caller.document, *id);
  return json(nullptr);
}

Result<json> run_event_emit(const Call& call) {
  auto event = string_arg(call.args, "event");
  if (!event) return std::unexpected(event.error());
  // A missing payload becomes null; a present payload is passed on as given.
  json payload = call.args.contains("payload") ? call.args["payload"] : json(nullptr);
  // "emit" publishes without a target. Any other op routed here, which is "emit_to" in the table,
  // must also supply a "target" string.
  if (call.op() == "emit") {
    call.events.publish(*event, payload);
  } else {
    auto target = string_arg(call.args, "target");
    if (!target) return std::unexpected(target.error());
    // The pointer refers into the local Result, so it is valid only for the duration of the
    // publish call.
    call.events.publish(*event, payload, &*target);
  }
  return json(nullptr);
}

struct Operation {
  // Keys come from string literals in the constexpr table, so the string_views stored in the index
  // stay valid for the whole program.
  std::string_view key;
  Handler run;
};

// Every operation the bridge answers, by key. The build checks this list
// against the capability files (tools/resolve_capabilities): every key the
// capabilities grant needs an entry here, and every entry must be an
// operation the permission files define. "plugin:<group>|*" stands for every
// operation of a group that this program answers as not supported.
constexpr Operation OPERATIONS[] = {
    {"open_oauth_signin", run_program_command},

    {"plugin:app|name", [](const Call& c) { c.answer(json(c.config.product_name)); }},
    {"plugin:app|version", [](const Call& c) { c.answer(json(c.config.version)); }},
    {"plugin:app|identifier", [](const Call& c) { c.answer(json(c.config.identifier)); }},
    {"plugin:app|shell_version", [](const Call& c) { c.answer(json(c.host.shell_version())); }},
    // Installed from the build tree or a plain install: no package format.
    {"plugin:app|bundle_type", [](const Call& c) { c.answer(json(nullptr)); }},
    // One window with one web view; pages cannot open more.
    {"plugin:app|supports_multiple_windows", [](const Call& c) { c.answer(json(false)); }},
    // Application-level events (such as a platform's back button) do not
    // occur on desktop systems; registering for them is accepted.
    {"plugin:app|register_listener", [](const Call& c) { c.answer(json(nullptr)); }},
    {"plugin:app|remove_listener", [](const Call& c) { c.answer(json(nullptr)); }},

    {"plugin:deep-link|get_current",
     [](const Call& c) { c.answer(json::parse(c.deep_links.get_current_json())); }},

    {"plugin:event|listen", answer_with<run_event_listen>},
    {"plugin:event|unlisten", answer_with<run_event_unlisten>},
    {"plugin:event|emit", answer_with<run_event_emit>},
    {"plugin:event|emit_to", answer_with<run_event_emit>},

    {"plugin:path|join", answer_with<run_path_list>},
    {"plugin:path|resolve", answer_with<run_path_list>},
    {"plugin:path|resolve_directory", answer_with<run_resolve_directory>},
    {"plugin:path|normalize", answer_with<run_one_path>},
    {"plugin:path|is_absolute", answer_with<run_one_path>},
    {"plugin:path|dirname", answer_with<run_one_path>},
    {"plugin:path|extname", answer_with<run_one_path>},
    {"plugin:path|basename", answer_with<run_one_path>},

    {"plugin:shell|open", answer_with<run_shell_open>},

    {"plugin:webview|get_all_webviews", desktop_query<all_webviews>},
    {"plugin:webview|internal_toggle_devtools", toggle_devtools},
    {"plugin:webview|webview_position", webview_query<webview_position>},
    {"plugin:webview|webview_size", webview_query<webview_size>},

    {"plugin:window|activity_name", desktop_query<mobile_only>},
    {"plugin:window|available_monitors", desktop_query<all_monitors>},
    {"plugin:window|current_monitor", window_query<current_monitor>},
    {"plugin:window|cursor_position", desktop_query<cursor_position>},
    {"plugin:window|get_all_windows", desktop_query<all_windows>},
    {"plugin:window|inner_position", window_query<inner_position>},
    {"plugin:window|inner_size", window_query<inner_size>},
    {"plugin:window|internal_toggle_maximize", toggle_maximize},
    {"plugin:window|is_always_on_top", window_query<is_always_on_top>},
    {"plugin:window|is_closable", window_query<always_true>},
    {"plugin:window|is_decorated", window_query<is_decorated>},
    {"plugin:window|is_enabled", window_query<is_enabled>},
    {"plugin:window|is_focused", window_query<is_focused>},
    {"plugin:window|is_fullscreen", window_query<is_fullscreen>},
    {"plugin:window|is_maximizable", window_query<always_true>},
    {"plugin:window|is_maximized", window_query<is_maximized>},
    {"plugin:window|is_minimizable", window_query<always_true>},
    {"plugin:window|is_minimized", window_query<is_minimized>},
    {"plugin:window|is_resizable", window_query<is_resizable>},
    {"plugin:window|is_visible", window_query<is_visible>},
    {"plugin:window|monitor_from_point", window_query<current_monitor>},
    {"plugin:window|outer_position", window_query<outer_position>},
    {"plugin:window|outer_size", window_query<outer_size>},
    {"plugin:window|primary_monitor", desktop_query<primary_monitor>},
    {"plugin:window|scale_factor", window_query<scale_factor>},
    {"plugin:window|scene_identifier", desktop_query<mobile_only>},
    {"plugin:window|theme", window_query<theme>},
    {"plugin:window|title", window_query<title>},

    {"plugin:image|*", answer_with<run_unsupported>},
    {"plugin:menu|*", answer_with<run_unsupported>},
    {"plugin:resources|*", answer_with<run_unsupported>},
    {"plugin:tray|*", answer_with<run_unsupported>},
};

// The table by key, and the groups and bare commands it holds.
struct OperationIndex {
  // std::less<> lets lookups use a string_view or a temporary std::string without building a new
  // key.
  std::map<std::string_view, Handler, std::less<>> handlers;
  std::set<std::string_view, std::less<>> groups;
  // Only "plugin:" keys add a group. Wildcard entries count too, so "image" and "menu" are known
  // groups, while bare commands appear only in handlers.
  OperationIndex() {
    for (const auto& operation : OPERATIONS) {
      handlers.emplace(operation.key, operation.run);
      if (operation.key.starts_with("plugin:")) groups.insert(key_group(operation.key));
    }
  }
};

const OperationIndex& operation_index() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe.
  static const OperationIndex index;
  return index;
}

// An exact key wins over its group's wildcard. "plugin:menu|new" has no exact entry and falls back
// to "plugin:menu|*". Keys without "plugin:" get no wildcard fallback.
Handler find_handler(std::string_view key) {
  const auto& handlers = operation_index().handlers;
  if (auto it = handlers.find(key); it != handlers.end()) return it->second;
  if (key.starts_with("plugin:")) {
    // The temporary string only serves the lookup; what is returned is the stored function
    // pointer.
    auto it = handlers.find("plugin:" + std::string(key_group(key)) + "|*");
    if (it != handlers.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

// Keys are listed in table order, with the wildcard entries included verbatim.
std::vector<std::string_view> bridge_operation_keys() {
  std::vector<std::string_view> keys;
  for (const auto& operation : OPERATIONS) keys.push_back(operation.key);
  return keys;
}

// This is also true for any op in a wildcard group, such as "plugin:tray|anything".
bool bridge_has_operation(std::string_view key) { return find_handler(key) != nullptr; }

bool bridge_knows_group(std::string_view group) {
  return operation_index().groups.contains(group);
}

bool bridge_knows_command(std::string_view name) {
  // Only bare names can count as commands; a "plugin:" key never does, even when it is in the
  // table.
  return !name.starts_with("plugin:") && operation_index().handlers.contains(name);
}

std::string bridge_answer_text(const Result<json>& answer) {
  // A success is wrapped under "ok", including a null value. A failure carries only the error's
  // text.
  json body = answer ? json{{"ok", *answer}} : json{{"error", answer.error().text}};
  // Invalid UTF-8 (from a file name, say) is replaced rather than refused.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ------------------------------------------------------------------ Bridge

Bridge::Bridge(const AccessTable& table, const ShellConfig& config, DeepLinkService& deep_links,
               BridgeHost& host, BaseDirectories dirs, std::string cwd)
    : table_(table),
      config_(config),
      deep_links_(deep_links),
      host_(host),
      dirs_(std::move(dirs)),
      cwd_(std::move(cwd)) {}

void Bridge::forward_opened_links() {
  // Each batch is parsed with exceptions turned off, so invalid text becomes nlohmann's discarded
  // value instead of throwing. The callback holds this, so it relies on the Bridge existing
  // whenever the service announces links.
  deep_links_.subscribe([this](const std::string& batch) {
    emit_event(OPEN_URL_EVENT, nlohmann::json::parse(batch, nullptr, false));
  });
}

void Bridge::emit_event(const std::string& event, const json& payload) {
  // Native events go through the same hub as "emit" calls from pages, with no target.
  events_.publish(event, payload);
}

void Bridge::handle(const Caller& caller, const BridgeRequest& request,
                    BridgeAnswer answer) {
  // A poll is judged as "plugin:event|listen", so it needs no access entry of its own.
  const bool is_poll = request.key == POLL_KEY;
  // Polling is allowed to whoever may listen; a refusal still names the
  // key that was called.
  auto allowed = judge_call(table_, is_poll ? "plugin:event|listen" : request.key, caller);
  if (!allowed) {
    // For a refused poll, the error is rebuilt with POLL_KEY so the page sees the key it called.
    // Other refusals pass the judge's error through unchanged.
    answer(is_poll ? fail(not_allowed_text(POLL_KEY)) : std::unexpected(allowed.error()));
    return;
  }
  if (is_poll) {
    // The answer is moved into the hub, which replies when it has events. Polls never reach the
    // operation table, so POLL_KEY needs no entry there.
    events_.poll(caller, std::move(answer));
    return;
  }

  // A call can pass the access check and still have no handler. It then gets the same "not found"
  // text as an unknown program command.
  const Handler run = find_handler(request.key);
  if (!run) {
    answer(fail("Command " + request.key + " not found"));
    return;
  }
  // The Call is a temporary that lives only until run returns; its fields refer to this frame and
  // to the Bridge's members.
  run(Call{caller, request.key, request.args, *allowed, config_, host_, deep_links_, events_,
           dirs_, cwd_, answer});
}

}  // namespace tovrelunka
