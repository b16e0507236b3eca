// Parses arbitrary bytes as a URL, alone and against a few bases, and checks
// that serializing is stable: the serialization parses, to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url.h"

namespace {

using tovrelunka::Url;

// Serializes the parsed URL, parses that text again with no base, and aborts unless the second
// parse succeeds with the very same href; libFuzzer treats the abort as a crash and keeps the
// input.
void check_stable(const Url& url, std::string_view input) {
  const std::string href = url.href();
  auto again = tovrelunka::parse_url(href);
  if (!again || again->href() != href) {
    // The input is printed by its length because it may hold NUL bytes and has no terminator; when
    // the second parse failed, its error text stands in for the href.
    std::fprintf(stderr, "unstable serialization\ninput: %.*s\nhref: %s\nagain: %s\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(),
                 again ? again->href().c_str() : again.error().text.c_str());
    std::abort();
  }
}

const Url& base_at(std::size_t i) {
  // Parsed once, on the first call, and shared by every later run.
  static const Url bases[] = {
      *tovrelunka::parse_url("http://user:pw@example.org:81/foo/bar?q#f"),
      *tovrelunka::parse_url("file:///C:/dir/file?x"),
      *tovrelunka::parse_url("sc://host/a/b"),
      *tovrelunka::parse_url("sc:opaque?q"),
      *tovrelunka::parse_url("tovrelunka://auth/done?token=a"),
  };
  return bases[i % (sizeof bases / sizeof bases[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = tovrelunka::parse_url(input)) check_stable(*url, input);
  // The first input byte chooses the base, so the fuzzer can steer which one is used; an empty
  // input takes the first.
  const std::size_t pick = size == 0 ? 0 : data[0];
  if (auto url = tovrelunka::parse_url(input, &base_at(pick))) check_stable(*url, input);
  (void)tovrelunka::form_urldecode(input);
  return 0;
}
