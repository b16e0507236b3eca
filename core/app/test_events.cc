#include "test_events.h"

#include "url.h"

namespace tovrelunka {

std::string test_event_address(std::string_view address) {
  auto url = parse_url(address);
  if (!url) return {};
  // An opaque path (data:, mailto:, about:) may hold anything: the scheme says enough.
  if (url->has_opaque_path() || !url->has_host()) return url->scheme() + ":";
  std::string out = url->scheme() + "://" + url->host();
  if (url->port()) out += ":" + std::to_string(*url->port());
  return out + url->path();
}

}  // namespace tovrelunka
