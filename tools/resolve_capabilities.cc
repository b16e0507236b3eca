// Build step: resolves the access rules (capabilities and the permission sets
// they name) into a C++ source that defines compiled_access_table().
//
//   resolve_capabilities OUT.cc SERVICE_BASE_URL [--check-operations]
//       --permissions FILE... --capabilities FILE...
//
// Permission-set file (one per group):
//   {"group": "window" | "" (the program's own commands, keyed bare),
//    "description": "...",                       (optional)
//    "commands": ["op", ...],                    every operation the group has
//    "permissions": [{"identifier": "default", "description": "...",
//                     "allow": ["op", ...], "deny": ["op", ...]}, ...]}
// Every command also gets "allow-<op>" and "deny-<op>" (with "_" written
// "-") unless the file defines a permission of that name. A capability names
// a group's permission as "group:identifier", the program's own bare.
//
// Capability file:
//   {"identifier": "...", "description": "...",  (description optional)
//    "context": "local" | {"remote": ["https://host/*", ...]},
//    "windows": ["glob", ...], "webviews": ["glob", ...],  (one of them at least)
//    "permissions": ["group:identifier" | "identifier" |
//                    {"identifier": ..., "allow": [json...], "deny": [json...]}]}
// An object entry gives its permission a scope (its allow and deny lists);
// scope ids are numbered from 1 in the order they appear. In every string
// of a capability, "@SERVICE_BASE_URL@" is replaced by the service origin.
//
// Any unknown member, unknown permission or command, malformed file or
// invalid pattern stops the build with a message naming the file. With
// --check-operations (the program's build always gives it), so does a
// disagreement with the bridge's operation table (bridge_operations.h): a
// granted key without an operation, or an operation no permission file
// defines. Without it, any set of rules resolves (the resolver's own tests
// use small ones).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "access.h"
#include "bridge_operations.h"

namespace tovrelunka {
namespace {

using nlohmann::json;

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void error(const std::string& where, const std::string& what) {
  throw BuildError(where + ": " + what);
}

json read_json(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) error(path, "cannot read the file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) error(path, "malformed JSON");
  if (!doc.is_object()) error(path, "the file must hold one JSON object");
  return doc;
}

void check_members(const json& obj, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [name, value] : obj.items()) {
    if (!known.contains(name)) error(where, "unknown member \"" + name + "\"");
  }
}

const json& member(const json& obj, const std::string& name, const std::string& where) {
  auto it = obj.find(name);
  if (it == obj.end()) error(where, "missing member \"" + name + "\"");
  return *it;
}

std::string string_member(const json& obj, const std::string& name, const std::string& where) {
  const json& value = member(obj, name, where);
  if (!value.is_string()) error(where, "\"" + name + "\" must be a string");
  return value.get<std::string>();
}

std::vector<std::string> string_list(const json& value, const std::string& what,
                                     const std::string& where) {
  if (!value.is_array()) error(where, what + " must be an array of strings");
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string() || item.get<std::string>().empty()) {
      error(where, what + " must hold non-empty strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

bool is_name(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A permission resolved to operation keys.
struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

void load_permission_file(const std::string& path, std::map<std::string, Permission>& out,
                          std::set<std::string>& groups, std::set<std::string>& keys) {
  json doc = read_json(path);
  check_members(doc, {"group", "description", "commands", "permissions"}, path);
  std::string group = string_member(doc, "group", path);
  if (!group.empty() && !is_name(group)) error(path, "invalid group name \"" + group + "\"");
  if (!groups.insert(group).second) error(path, "group \"" + group + "\" is defined twice");
  auto key_of = [&](const std::string& op) {
    return group.empty() ? op : "plugin:" + group + "|" + op;
  };
  auto full_name = [&](const std::string& id) { return group.empty() ? id : group + ":" + id; };

  std::vector<std::string> commands =
      string_list(member(doc, "commands", path), "\"commands\"", path);
  std::set<std::string> known(commands.begin(), commands.end());
  if (known.size() != commands.size()) error(path, "a command is listed twice");
  for (const auto& op : commands) {
    if (!is_name(op)) error(path, "invalid command name \"" + op + "\"");
    keys.insert(key_of(op));
  }

  std::map<std::string, Permission> defined;
  const json& perms = member(doc, "permissions", path);
  if (!perms.is_array()) error(path, "\"permissions\" must be an array");
  for (const json& p : perms) {
    if (!p.is_object()) error(path, "each permission must be an object");
    std::string id = string_member(p, "identifier", path);
    std::string where = path + ": permission \"" + id + "\"";
    if (!is_name(id)) error(where, "invalid identifier");
    check_members(p, {"identifier", "description", "allow", "deny"}, where);
    Permission resolved;
    for (const char* list : {"allow", "deny"}) {
      auto it = p.find(list);
      if (it == p.end()) continue;
      for (const auto& op : string_list(*it, std::string("\"") + list + "\"", where)) {
        if (!known.contains(op)) error(where, "unknown command \"" + op + "\"");
        (std::string(list) == "allow" ? resolved.allow : resolved.deny).push_back(key_of(op));
      }
    }
    if (resolved.allow.empty() && resolved.deny.empty()) error(where, "allows and denies nothing");
    if (!defined.emplace(id, std::move(resolved)).second) error(where, "defined twice");
  }
  for (const auto& op : commands) {
    std::string dashed = op;
    for (char& c : dashed) {
      if (c == '_') c = '-';
    }
    defined.try_emplace("allow-" + dashed, Permission{{key_of(op)}, {}});
    defined.try_emplace("deny-" + dashed, Permission{{}, {key_of(op)}});
  }
  for (auto& [id, perm] : defined) {
    if (!out.emplace(full_name(id), std::move(perm)).second) {
      error(path, "permission \"" + full_name(id) + "\" is defined twice");
    }
  }
}

void substitute(json& value, const std::string& placeholder, const std::string& replacement) {
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    for (auto pos = s.find(placeholder); pos != std::string::npos;
         pos = s.find(placeholder, pos + replacement.size())) {
      s.replace(pos, placeholder.size(), replacement);
    }
    value = s;
  } else if (value.is_structured()) {
    for (auto& item : value) substitute(item, placeholder, replacement);
  }
}

struct Resolved {
  std::map<std::string, std::vector<AccessGrant>> allowed, denied;
  std::map<ScopeId, Scope> scopes;
};

void load_capability(const std::string& path, const std::string& service_base_url,
                     const std::map<std::string, Permission>& permissions,
                     std::set<std::string>& identifiers, Resolved& out) {
  json doc = read_json(path);
  substitute(doc, "@SERVICE_BASE_URL@", service_base_url);
  check_members(doc, {"identifier", "description", "context", "windows", "webviews", "permissions"},
                path);
  std::string id = string_member(doc, "identifier", path);
  std::string where = path + ": capability \"" + id + "\"";
  if (!identifiers.insert(id).second) error(where, "identifier used twice");

  // The contexts: one local grant, or one remote grant per address pattern.
  std::vector<std::optional<AddressPattern>> contexts;
  const json& context = member(doc, "context", where);
  if (context == "local") {
    contexts.push_back(std::nullopt);
  } else if (context.is_object()) {
    check_members(context, {"remote"}, where + " context");
    auto urls = string_list(member(context, "remote", where), "\"remote\"", where);
    if (urls.empty()) error(where, "\"remote\" lists no address pattern");
    for (const auto& url : urls) {
      auto pattern = parse_address_pattern(url);
      if (!pattern) error(where, "address pattern \"" + url + "\": " + pattern.error().text);
      contexts.push_back(*pattern);
    }
  } else {
    error(where, "\"context\" must be \"local\" or {\"remote\": [...]}");
  }

  std::vector<std::string> windows, webviews;
  if (doc.contains("windows")) windows = string_list(doc["windows"], "\"windows\"", where);
  if (doc.contains("webviews")) webviews = string_list(doc["webviews"], "\"webviews\"", where);
  if (windows.empty() && webviews.empty()) error(where, "names no window and no webview");

  const json& perms = member(doc, "permissions", where);
  if (!perms.is_array() || perms.empty()) error(where, "\"permissions\" must be a non-empty array");
  for (const json& entry : perms) {
    std::string name;
    std::optional<ScopeId> scope;
    if (entry.is_string()) {
      name = entry.get<std::string>();
    } else if (entry.is_object()) {
      check_members(entry, {"identifier", "allow", "deny"}, where);
      name = string_member(entry, "identifier", where);
      Scope s;
      for (const char* list : {"allow", "deny"}) {
        auto it = entry.find(list);
        if (it == entry.end()) continue;
        if (!it->is_array()) error(where, std::string("scope \"") + list + "\" must be an array");
        for (const json& v : *it) (std::string(list) == "allow" ? s.allow : s.deny).push_back(v);
      }
      scope = out.scopes.size() + 1;
      out.scopes.emplace(*scope, std::move(s));
    } else {
      error(where, "a permission must be a name or an object");
    }
    auto perm = permissions.find(name);
    if (perm == permissions.end()) error(where, "unknown permission \"" + name + "\"");
    for (const auto& ctx : contexts) {
      AccessGrant grant{ctx, windows, webviews, scope};
      for (const auto& key : perm->second.allow) out.allowed[key].push_back(grant);
      for (const auto& key : perm->second.deny) out.denied[key].push_back(grant);
    }
  }
}

// The bridge's operation table and the rules must agree: every key a
// capability grants needs an operation, and every operation must be one the
// permission files define (a "plugin:<group>|*" entry a group they define).
void check_operations(const std::set<std::string>& groups, const std::set<std::string>& keys,
                      const Resolved& resolved) {
  std::string problems;
  for (const auto& [key, grants] : resolved.allowed) {
    if (!bridge_has_operation(key)) {
      problems += "\n  \"" + key + "\" is granted, but the bridge has no operation for it";
    }
  }
  for (std::string_view key : bridge_operation_keys()) {
    const bool known = key.ends_with("|*") ? key.starts_with("plugin:") &&
                                                 groups.contains(std::string(key_group(key)))
                                           : keys.contains(std::string(key));
    if (!known) {
      problems += "\n  the bridge's operation \"" + std::string(key) +
                  "\" is not defined by any permission file";
    }
  }
  if (!problems.empty()) {
    throw BuildError("the bridge's operation table (core/bridge/bridge.cc) and the access rules "
                     "disagree:" + problems);
  }
}

// A C++ string literal holding exactly the bytes of `s`.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string json_expression(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "nlohmann::json(nullptr)";
    case json::value_t::boolean:
      return v.get<bool>() ? "nlohmann::json(true)" : "nlohmann::json(false)";
    case json::value_t::number_integer:
      return "nlohmann::json(std::int64_t{" + std::to_string(v.get<std::int64_t>()) + "})";
    case json::value_t::number_unsigned:
      return "nlohmann::json(std::uint64_t{" + std::to_string(v.get<std::uint64_t>()) + "u})";
    case json::value_t::number_float:
      return "nlohmann::json(" + v.dump() + ")";
    case json::value_t::string:
      return "nlohmann::json(std::string(" + literal(v.get<std::string>()) + ", " +
             std::to_string(v.get<std::string>().size()) + "))";
    case json::value_t::array: {
      std::string out = "[] { nlohmann::json a = nlohmann::json::array();";
      for (const json& item : v) out += " a.push_back(" + json_expression(item) + ");";
      return out + " return a; }()";
    }
    case json::value_t::object: {
      std::string out = "[] { nlohmann::json o = nlohmann::json::object();";
      for (const auto& [k, item] : v.items()) {
        out += " o[" + literal(k) + "] = " + json_expression(item) + ";";
      }
      return out + " return o; }()";
    }
    default:
      throw BuildError("a scope holds a value that cannot be compiled in");
  }
}

std::string strings_expression(const std::vector<std::string>& list) {
  std::string out = "{";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + literal(list[i]);
  return out + "}";
}

std::string grant_expression(const AccessGrant& g) {
  std::string remote = "std::nullopt";
  if (g.remote) {
    remote = "AddressPattern{" + literal(g.remote->scheme) + ", " + literal(g.remote->host) + ", " +
             (g.remote->port ? "std::uint16_t{" + std::to_string(*g.remote->port) + "}"
                             : std::string("std::nullopt")) +
             ", " + literal(g.remote->path_glob) + "}";
  }
  std::string scope = g.scope ? "ScopeId{" + std::to_string(*g.scope) + "u}" : "std::nullopt";
  return "AccessGrant{" + remote + ", " + strings_expression(g.windows) + ", " +
         strings_expression(g.webviews) + ", " + scope + "}";
}

std::string generate(const Resolved& r) {
  std::ostringstream src;
  src << "// Generated by resolve_capabilities from core/bridge/capabilities. Do not edit.\n"
         "#include <cstdint>\n#include <optional>\n#include <string>\n\n"
         "#include \"access.h\"\n\nnamespace tovrelunka {\nnamespace {\n\n"
         "AccessTable build_table() {\n  AccessTable t;\n";
  for (const auto& [name, map] :
       {std::pair{"allowed", &r.allowed}, std::pair{"denied", &r.denied}}) {
    for (const auto& [key, grants] : *map) {
      for (const auto& g : grants) {
        src << "  t." << name << "[" << literal(key) << "].push_back(" << grant_expression(g)
            << ");\n";
      }
    }
  }
  for (const auto& [id, scope] : r.scopes) {
    src << "  {\n    Scope& s = t.scopes[ScopeId{" << id << "u}];\n";
    for (const auto& v : scope.allow)
      src << "    s.allow.push_back(" << json_expression(v) << ");\n";
    for (const auto& v : scope.deny) src << "    s.deny.push_back(" << json_expression(v) << ");\n";
    src << "  }\n";
  }
  src << "  return t;\n}\n\n}  // namespace\n\n"
         "const AccessTable& compiled_access_table() {\n"
         "  static const AccessTable table = build_table();\n  return table;\n}\n\n"
         "}  // namespace tovrelunka\n";
  return src.str();
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: resolve_capabilities OUT.cc SERVICE_BASE_URL [--check-operations] "
                 "--permissions FILE... --capabilities FILE...\n");
    return 2;
  }
  std::string out_path = argv[1], base_url = argv[2];
  std::vector<std::string> permission_files, capability_files;
  std::vector<std::string>* target = nullptr;
  bool check = false;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--check-operations") {
      check = true;
    } else if (arg == "--permissions") {
      target = &permission_files;
    } else if (arg == "--capabilities") {
      target = &capability_files;
    } else if (target) {
      target->push_back(arg);
    } else {
      std::fprintf(stderr, "resolve_capabilities: unexpected argument %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    if (capability_files.empty()) throw BuildError("no capability file given");
    std::map<std::string, Permission> permissions;
    std::set<std::string> groups, keys, identifiers;
    for (const auto& f : permission_files) load_permission_file(f, permissions, groups, keys);
    Resolved resolved;
    for (const auto& f : capability_files) {
      load_capability(f, base_url, permissions, identifiers, resolved);
    }
    if (check) check_operations(groups, keys, resolved);
    std::string text = generate(resolved);
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw BuildError(out_path + ": cannot write");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "resolve_capabilities: %s\n", e.what());
    std::remove(out_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tovrelunka

int main(int argc, char** argv) { return tovrelunka::run(argc, argv); }
