#include "core/bridge.h"

#include "core/deep_link_service.h"
#include "core/shell_open.h"

namespace tovrelunka {
namespace {

using json = nlohmann::json;

constexpr std::string_view WINDOW_OPS[] = {
    "activity_name",   "available_monitors", "current_monitor",  "cursor_position",
    "get_all_windows", "inner_position",     "inner_size",       "internal_toggle_maximize",
    "is_always_on_top", "is_closable",       "is_decorated",     "is_enabled",
    "is_focused",      "is_fullscreen",      "is_maximizable",   "is_maximized",
    "is_minimizable",  "is_minimized",       "is_resizable",     "is_visible",
    "monitor_from_point", "outer_position",  "outer_size",       "primary_monitor",
    "scale_factor",    "scene_identifier",   "theme",            "title"};
constexpr std::string_view WEBVIEW_OPS[] = {"get_all_webviews", "internal_toggle_devtools",
                                            "webview_position", "webview_size"};
// Groups whose operations the access table lists but this shell does not
// offer to pages.
constexpr std::string_view UNSUPPORTED_GROUPS[] = {"image", "menu", "resources", "tray"};

template <std::size_t N>
bool one_of(const std::string_view (&list)[N], std::string_view value) {
  for (auto item : list) {
    if (item == value) return true;
  }
  return false;
}

std::string_view key_operation(std::string_view key) {
  auto bar = key.find('|');
  return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

Result<std::string> string_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) {
    return fail(std::string("invalid args: \"") + name + "\" must be a string");
  }
  return it->get<std::string>();
}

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

template <typename T>
Result<json> to_json(Result<T> value) {
  if (!value) return std::unexpected(value.error());
  return json(*value);
}

std::string origin_text(const PageAddress& page) {
  std::string text = page.scheme + "://" + page.host;
  if (page.port) text += ":" + std::to_string(*page.port);
  return text;
}

}  // namespace

std::string bridge_answer_text(const Result<json>& answer) {
  json body = answer ? json{{"ok", *answer}} : json{{"error", answer.error().text}};
  // Invalid UTF-8 (from a file name, say) is replaced rather than refused.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---------------------------------------------------------------- EventHub

std::uint64_t EventHub::listen(const std::string& event, const BridgeCaller& document,
                               std::uint64_t handler) {
  auto [it, fresh] = mailboxes_.try_emplace(document.document);
  if (fresh) it->second.origin = origin_text(document.page);
  std::uint64_t id = next_id_++;
  listeners_[id] = Listener{event, document.document, document.window_label, handler};
  return id;
}

void EventHub::unlisten(const std::string& document, std::uint64_t id) {
  auto it = listeners_.find(id);
  if (it != listeners_.end() && it->second.document == document) listeners_.erase(it);
}

void EventHub::publish(const std::string& event, const json& payload, const std::string* target) {
  std::vector<std::string> touched;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (target && listener.window_label != *target) continue;
    auto& box = mailboxes_[listener.document];
    box.pending.push_back({{"event", event}, {"id", id}, {"handler", listener.handler},
                           {"payload", payload}});
    touched.push_back(listener.document);
  }
  for (const auto& document : touched) {
    auto it = mailboxes_.find(document);
    if (it != mailboxes_.end()) flush(it->second);
  }
}

void EventHub::poll(const BridgeCaller& document, BridgeAnswer answer) {
  auto it = mailboxes_.find(document.document);
  if (it == mailboxes_.end() || it->second.origin != origin_text(document.page)) {
    // Nothing listens in this document (or another origin claims its name).
    answer(json::array());
    return;
  }
  auto& box = it->second;
  if (box.waiting) {
    auto older = std::move(box.waiting);
    box.waiting = nullptr;
    older(json::array());
  }
  box.waiting = std::move(answer);
  flush(box);
}

void EventHub::flush(Mailbox& box) {
  if (!box.waiting || box.pending.empty()) return;
  auto answer = std::move(box.waiting);
  box.waiting = nullptr;
  json deliveries = std::move(box.pending);
  box.pending = json::array();
  answer(std::move(deliveries));
}

void EventHub::forget_document(const std::string& document) {
  std::erase_if(listeners_, [&](const auto& item) { return item.second.document == document; });
  mailboxes_.erase(document);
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

void Bridge::emit_event(const std::string& event, const json& payload) {
  events_.publish(event, payload);
}

void Bridge::handle(const BridgeCaller& caller, const BridgeRequest& request,
                    BridgeAnswer answer) {
  const Caller who{caller.window_label, caller.webview_label, caller.page};
  const bool is_poll = request.key == POLL_KEY;
  // Polling is allowed to whoever may listen; a refusal still names the
  // key that was called.
  auto allowed = judge_call(table_, is_poll ? "plugin:event|listen" : request.key, who);
  if (!allowed) {
    answer(is_poll ? fail(not_allowed_text(POLL_KEY)) : std::unexpected(allowed.error()));
    return;
  }
  if (is_poll) {
    events_.poll(caller, std::move(answer));
    return;
  }

  const std::string_view key = request.key;
  const std::string_view group = key_group(key);
  const std::string_view op = key_operation(key);
  const json& args = request.args;

  if (group.empty()) {
    // The program's own command. It takes no argument from the page.
    if (!host_.dispatch_command(key, [answer](Status status) {
          if (status) {
            answer(json(nullptr));
          } else {
            answer(std::unexpected(status.error()));
          }
        })) {
      answer(fail("Command " + std::string(key) + " not found"));
    }
    return;
  }
  if (group == "app") {
    answer(run_app(op));
  } else if (group == "path") {
    answer(run_path(op, args));
  } else if (group == "event") {
    answer(run_event(op, caller, args));
  } else if (group == "deep-link" && op == "get_current") {
    answer(json::parse(deep_links_.get_current_json()));
  } else if (group == "shell" && op == "open") {
    auto address = shell_open_address(args);
    if (!address) {
      answer(std::unexpected(address.error()));
      return;
    }
    auto checked = check_shell_open(*address, allowed->scope);
    if (!checked) {
      answer(std::unexpected(checked.error()));
      return;
    }
    auto opened = host_.open_with_system(*checked);
    answer(opened ? Result<json>(json(nullptr)) : Result<json>(std::unexpected(opened.error())));
  } else if (group == "window" && one_of(WINDOW_OPS, op)) {
    // The window asked about: the calling window unless another is named.
    std::string label = caller.window_label;
    if (auto it = args.find("label"); it != args.end() && it->is_string()) {
      label = it->get<std::string>();
    }
    answer(host_.window_operation(label, op));
  } else if (group == "webview" && one_of(WEBVIEW_OPS, op)) {
    answer(host_.webview_operation(caller.webview_label, op));
  } else if (one_of(UNSUPPORTED_GROUPS, group)) {
    answer(fail("plugin:" + std::string(group) + "|" + std::string(op) +
                " is not supported by this program"));
  } else {
    answer(fail("Command " + std::string(key) + " not found"));
  }
}

Result<json> Bridge::run_app(std::string_view op) {
  if (op == "name") return json(config_.product_name);
  if (op == "version") return json(config_.version);
  if (op == "identifier") return json(config_.identifier);
  if (op == "shell_version") return json(host_.shell_version());
  // Installed from the build tree or a plain install: no package format.
  if (op == "bundle_type") return json(nullptr);
  // One window with one web view; pages cannot open more.
  if (op == "supports_multiple_windows") return json(false);
  // Application-level events (such as a platform's back button) do not
  // occur on desktop systems; registering for them is accepted.
  if (op == "register_listener" || op == "remove_listener") return json(nullptr);
  return fail("Command plugin:app|" + std::string(op) + " not found");
}

Result<json> Bridge::run_path(std::string_view op, const json& args) {
  if (op == "join" || op == "resolve") {
    auto parts = strings_arg(args, "paths");
    if (!parts) return std::unexpected(parts.error());
    return op == "join" ? to_json(path_join(*parts)) : to_json(path_resolve(*parts, cwd_));
  }
  if (op == "resolve_directory") {
    auto directory = number_arg(args, "directory");
    if (!directory) return std::unexpected(directory.error());
    std::string sub;
    if (auto it = args.find("path"); it != args.end()) {
      if (!it->is_string()) return fail("invalid args: \"path\" must be a string");
      sub = it->get<std::string>();
    }
    if (*directory > UINT32_MAX) return fail("invalid args: unknown directory");
    return to_json(resolve_directory(dirs_, static_cast<std::uint32_t>(*directory), sub));
  }
  auto path = string_arg(args, "path");
  if (!path) return std::unexpected(path.error());
  if (op == "normalize") return to_json(normalize_path(*path));
  if (op == "is_absolute") return json(is_absolute_path(*path));
  if (op == "dirname") return to_json(path_dirname(*path));
  if (op == "extname") return to_json(path_extname(*path));
  if (op == "basename") {
    std::optional<std::string> ext;
    if (auto it = args.find("ext"); it != args.end() && !it->is_null()) {
      if (!it->is_string()) return fail("invalid args: \"ext\" must be a string");
      ext = it->get<std::string>();
    }
    return to_json(path_basename(*path, ext ? std::optional<std::string_view>(*ext) : std::nullopt));
  }
  return fail("Command plugin:path|" + std::string(op) + " not found");
}

Result<json> Bridge::run_event(std::string_view op, const BridgeCaller& caller, const json& args) {
  if (op == "listen") {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    auto handler = number_arg(args, "handler");
    if (!handler) return std::unexpected(handler.error());
    return json(events_.listen(*event, caller, *handler));
  }
  if (op == "unlisten") {
    auto id = number_arg(args, "eventId");
    if (!id) return std::unexpected(id.error());
    events_.unlisten(caller.document, *id);
    return json(nullptr);
  }
  if (op == "emit" || op == "emit_to") {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    json payload = args.contains("payload") ? args["payload"] : json(nullptr);
    if (op == "emit") {
      events_.publish(*event, payload);
    } else {
      auto target = string_arg(args, "target");
      if (!target) return std::unexpected(target.error());
      events_.publish(*event, payload, &*target);
    }
    return json(nullptr);
  }
  return fail("Command plugin:event|" + std::string(op) + " not found");
}

}  // namespace tovrelunka
