#include "engine_switches.h"

#include <algorithm>
#include <optional>

namespace tovrelunka {
namespace {

constexpr std::string_view ENABLE_FEATURES = "--enable-features";
constexpr std::string_view DISABLE_FEATURES = "--disable-features";

// "--name=value" -> "--name"; "--name" -> "--name"; anything not a switch
// (no leading '-') has no name and is never dropped.
std::string_view switch_name(std::string_view s) {
  if (!s.starts_with('-')) return {};
  return s.substr(0, s.find('='));
}

std::string_view switch_value(std::string_view s) {
  const auto eq = s.find('=');
  return eq == std::string_view::npos ? std::string_view() : s.substr(eq + 1);
}

std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    const auto comma = value.find(',');
    const auto item = value.substr(0, comma);
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return items;
}

// A feature entry's name: "*Name<Trial" names "Name".
std::string_view feature_name(std::string_view entry) {
  if (entry.starts_with('*')) entry.remove_prefix(1);
  return entry.substr(0, entry.find('<'));
}

void remove_feature(std::vector<std::string>& list, std::string_view name) {
  std::erase_if(list, [name](const std::string& e) { return feature_name(e) == name; });
}

void add_feature(std::vector<std::string>& list, const std::string& entry) {
  remove_feature(list, feature_name(entry));
  list.push_back(entry);
}

std::string join_list(std::string_view name, const std::vector<std::string>& items) {
  std::string out(name);
  out += '=';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> split_engine_switches(std::string_view text) {
  // The engine's own reading: outside quotes a space ends an argument;
  // quotes are dropped and group what is between them, spaces included.
  std::vector<std::string> out;
  std::string arg;
  bool in_arg = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (c == ' ' && !quoted) {
      if (in_arg) out.push_back(std::move(arg));
      arg.clear();
      in_arg = false;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (!arg.empty()) out.push_back(std::move(arg));
  return out;
}

std::string join_engine_switches(const std::vector<std::string>& switches) {
  std::string out;
  for (const auto& s : switches) {
    if (!out.empty()) out += ' ';
    if (s.empty() || s.find(' ') != std::string::npos) {
      out += '"';
      out += s;
      out += '"';
    } else {
      out += s;
    }
  }
  return out;
}

std::vector<std::string> merge_engine_switches(const std::vector<std::string>& user,
                                               const std::vector<std::string>& program) {
  // The engine heeds the last of a repeated switch, feature lists included:
  // the user's lists are those last ones.
  std::optional<std::vector<std::string>> enable;
  std::optional<std::vector<std::string>> disable;
  for (const auto& s : user) {
    if (switch_name(s) == ENABLE_FEATURES) enable = split_list(switch_value(s));
    if (switch_name(s) == DISABLE_FEATURES) disable = split_list(switch_value(s));
  }
  std::vector<std::string> others;  // the program's switches but its feature lists
  for (const auto& s : program) {
    const auto name = switch_name(s);
    const bool enables = name == ENABLE_FEATURES;
    if (!enables && name != DISABLE_FEATURES) {
      others.push_back(s);
      continue;
    }
    auto& same = enables ? enable : disable;
    auto& other = enables ? disable : enable;
    if (!same) same.emplace();
    for (const auto& entry : split_list(switch_value(s))) {
      if (other) remove_feature(*other, feature_name(entry));
      add_feature(*same, entry);
    }
  }
  auto program_sets = [&others](std::string_view name) {
    return !name.empty() && std::any_of(others.begin(), others.end(), [name](const std::string& p) {
      return switch_name(p) == name;
    });
  };
  std::vector<std::string> merged;
  bool enable_written = false;
  bool disable_written = false;
  auto write_list = [&](std::string_view name) {
    bool& written = name == ENABLE_FEATURES ? enable_written : disable_written;
    const auto& list = name == ENABLE_FEATURES ? enable : disable;
    if (!written && list && !list->empty()) merged.push_back(join_list(name, *list));
    written = true;
  };
  // The user's switches in their order, a feature list (one switch each)
  // where the user's first one stood.
  for (const auto& s : user) {
    const auto name = switch_name(s);
    if (name == ENABLE_FEATURES || name == DISABLE_FEATURES) {
      write_list(name);
    } else if (!program_sets(name)) {
      merged.push_back(s);
    }
  }
  // Then the program's, in their order.
  for (const auto& s : program) {
    const auto name = switch_name(s);
    if (name == ENABLE_FEATURES || name == DISABLE_FEATURES) {
      write_list(name);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::vector<std::string> program_engine_switches() {
  return {std::begin(ENGINE_SWITCHES), std::end(ENGINE_SWITCHES)};
}

}  // namespace tovrelunka
