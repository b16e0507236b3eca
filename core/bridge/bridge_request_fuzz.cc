// Feeds arbitrary bytes to everything a page can reach with its own data:
// the request parser, the open operation's checks and the path operations,
// and checks the properties they promise.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge_request.h"
#include "path_ops.h"
#include "shell_open.h"

using namespace tovrelunka;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto request = parse_bridge_request(text);
  if (request) {
    require(!request->key.empty() && request->key.size() <= MAX_BRIDGE_KEY_BYTES);
    require(request->args.is_object());
  } else {
    require(request.error().text.starts_with("invalid bridge request: "));
  }

  // The open operation: an address that passes the service scope has the
  // service's scheme, host and port, and no credentials.
  static const Scope service{{nlohmann::json{{"url", "https://svc.example/*"}}}, {}};
  if (check_shell_open(text, &service)) {
    auto split = split_address(text);
    require(split && !split->has_credentials);
    require(split->address.scheme == "https" && split->address.host == "svc.example");
    require(!split->address.port);
  }
  if (check_shell_open(text, nullptr)) require(matches_open_pattern(text));

  // Path operations: normal forms are stable and resolve is absolute.
  if (auto norm = normalize_path(text)) {
    require(*normalize_path(*norm) == *norm);
    auto resolved = path_resolve({std::string(text)}, "/base");
    require(resolved && is_absolute_path(*resolved) && *normalize_path(*resolved) == *resolved);
    BaseDirectories dirs;
    dirs.home = "/home/u";
    if (auto inside = resolve_directory(dirs, 21, text)) {
      require(*inside == "/home/u" || inside->starts_with("/home/u/"));
    }
  }
  return 0;
}
