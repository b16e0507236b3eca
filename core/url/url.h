// URL parsing and serialization following the WHATWG URL Standard (the basic
// URL parser without state override), plus application/x-www-form-urlencoded
// decoding. It follows the Standard's text as of its commit 6ae8486
// (2026-07-02), with host names processed by UTS #46 of Unicode 17.0.0
// (core/url/idna.h). Every link the program receives comes from outside, so what is
// accepted and how its parts read must match what a browser would see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace tovrelunka {

class Url {
 public:
  // Lower-case scheme without the ":".
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host ("example.com", "10.0.0.1", "[::1]"); empty when the
  // URL has no host. has_host() tells an empty host from none.
  std::string host() const { return host_.value_or(std::string()); }
  bool has_host() const { return host_.has_value(); }
  // The port, absent when none was given or it is the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialized path: an opaque path as it stands, otherwise "/" before
  // every segment ("" for a URL with no segments).
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // Query and fragment without their "?" / "#"; absent is not empty.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The URL serializer's output.
  std::string href() const;
  // The serialized origin; "null" for an opaque origin.
  std::string origin() const;
  bool is_special() const;

  bool operator==(const Url& other) const = default;

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8; invalid sequences read as U+FFFD) against `base`
// (may be null). On failure the error text is a short display text such as
// "invalid host" or "relative URL without a base".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// application/x-www-form-urlencoded byte decoding of one name or value: "+"
// becomes a space, "%" with two hex digits becomes that byte, any other "%"
// stays, and the bytes are then read as UTF-8 with every invalid sequence
// replaced by U+FFFD.
std::string form_urldecode(std::string_view text);

// The default port of a special scheme: 80 for http and ws, 443 for https
// and wss, 21 for ftp; absent for every other scheme (file included).
std::optional<std::uint16_t> scheme_default_port(std::string_view scheme);

// Reads `bytes` as UTF-8, replacing each maximal invalid subpart by U+FFFD,
// and returns well-formed UTF-8.
std::string utf8_sanitize(std::string_view bytes);

}  // namespace tovrelunka
