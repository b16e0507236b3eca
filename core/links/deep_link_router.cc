/*
 * Turns DeepLinkBatch text from the deep-link service into actions on the shell.
 * subscribe_deep_links registers handle_deep_link_batch as the service's listener. That function
 * parses the whole batch first and only then routes each URL through handle_deep_link. A link that
 * passes the scheme, route and token checks has its token re-encoded by encode_token, joined to
 * the redeem path by build_redeem_url, and opened by redeem_in_main_window. Each rejection writes
 * one line through log_line and, in test builds, one event through link_event; nothing is kept
 * between calls.
 */
#include "deep_link_router.h"

#include <nlohmann/json.hpp>

#include "config.h"
#include "deep_link_service.h"
#include "test_events.h"

namespace tovrelunka {

namespace {

// One line, one write: the whole line goes to the stream in a single call so
// that lines from concurrent handlers never interleave. Write failures are
// ignored.
void log_line(std::FILE* err, std::string line) {
  // A null stream turns logging off entirely; the tests pass nullptr to do that.
  if (err == nullptr) return;
  line.insert(0, "[deep-link] ");
  line.push_back('\n');
  (void)std::fwrite(line.data(), 1, line.size(), err);
  (void)std::fflush(err);
}

// A test build's event for a link and what became of it; the address goes
// without its query, where the sign-in token travels.
void link_event(const Url& link, const char* decision) {
  if (!test_events_enabled()) return;
  test_event("deep-link", {{"link", test_event_address(link.href())}, {"decision", decision}});
}

}  // namespace

void subscribe_deep_links(ShellApp& app, DeepLinkService& service, std::FILE* err) {
  // The lambda holds `app` by reference and `err` by value, so only `app` and the stream itself
  // must stay alive while the service delivers.
  service.subscribe(
      [&app, err](const std::string& payload) { handle_deep_link_batch(app, payload, err); });
}

std::optional<std::vector<Url>> parse_deep_link_batch(std::string_view payload) {
  // Strict parsing: no comments, nothing but whitespace after the array.
  const auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  // A parse error or a top-level value other than an array, such as an object or a bare string,
  // rejects the whole batch.
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<Url> links;
  links.reserve(json.size());
  for (const auto& item : json) {
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get_ref<const std::string&>());
    // One item that fails to parse, such as "not a url", drops the whole batch, including good
    // links before it, rather than being skipped.
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  return links;
}

void handle_deep_link_batch(ShellApp& app, std::string_view payload, std::FILE* err) {
  const auto links = parse_deep_link_batch(payload);
  // A malformed batch produces no log line and no event.
  if (!links) return;
  // Each link is handled on its own, so a rejected link does not stop the ones after it.
  for (const auto& link : *links) handle_deep_link(app, link, err);
}

void handle_deep_link(ShellApp& app, const Url& link, std::FILE* err) {
  if (link.scheme() != URL_SCHEME) {
    log_line(err, "ignoring non-tovrelunka url: " + link.href());
    link_event(link, "ignored");
    return;
  }
  const std::string host = link.host();
  const std::string path = link.path();
  // Host and path are compared exactly: "AUTH", "/DONE", "/done/" and an empty path are all
  // unknown routes.
  if (host != AUTH_DONE_HOST || path != AUTH_DONE_PATH) {
    log_line(err, "unknown route: host=" + host + " path=" + path);
    link_event(link, "unknown-route");
    return;
  }
  // Only the query is searched, so a token that appears only in the fragment counts as missing.
  const auto token = find_token(link.query());
  if (!token) {
    log_line(err, "auth/done arrived without ?token=");
    link_event(link, "no-token");
    return;
  }
  // The limit counts decoded bytes: 256 are accepted and 257 rejected, and 129 two-byte characters
  // (258 bytes) are rejected. An empty value from "?token=" or a bare "?token" lands here, not in
  // the no-token branch.
  if (token->empty() || token->size() > MAX_TOKEN_BYTES) {
    log_line(err, "auth/done token is empty or absurdly long; ignoring");
    link_event(link, "bad-token");
    return;
  }
  link_event(link, "redeem");
  // Only the encoded token goes into the redeem address, and neither the token nor the address is
  // logged.
  redeem_in_main_window(app, build_redeem_url(*token), err);
}

std::optional<std::string> find_token(const std::optional<std::string>& query) {
  if (!query || query->empty()) return std::nullopt;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Empty pieces from "&&" or a trailing "&" are skipped.
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      // The name is form-decoded before the comparison, so "tok%65n" matches.
      if (form_urldecode(name) == TOKEN_PARAM) {
        // The first matching pair wins even when its value is empty, so "token=&token=x" yields
        // "". A bare name with no '=' also yields "".
        return eq == std::string_view::npos ? std::string() : form_urldecode(piece.substr(eq + 1));
      }
    }
    if (amp == std::string_view::npos) return std::nullopt;
    // amp is below rest.size() here, so amp + 1 stays within range.
    rest.remove_prefix(amp + 1);
  }
}

std::string encode_token(std::string_view token) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(token.size() * 3);
  for (const char ch : token) {
    const auto b = static_cast<unsigned char>(ch);
    // '.' and '~' are escaped as well. A decoded '&' or '=' becomes %26 or %3D, so a token cannot
    // add a parameter to the redeem address.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
        b == '-') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first and then the low one: byte 0x2E gives "%2E" and 0xFF gives
      // "%FF".
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

bool is_redeem_url(std::string_view url) {
  const std::string_view query_start(REDEEM_PATH);
  const std::string path =
      std::string(SERVICE_BASE_URL) + std::string(query_start.substr(0, query_start.find('?')));
  if (!url.starts_with(path)) return false;
  const std::string_view rest = url.substr(path.size());
  // The match must end at a boundary, so "desktop-redeemer" is rejected while the bare path,
  // "?..." and "#..." are accepted.
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

std::string build_redeem_url(std::string_view token) {
  // REDEEM_PATH ends in "?token=", so the encoded token becomes that parameter's value.
  return std::string(SERVICE_BASE_URL) + REDEEM_PATH + encode_token(token);
}

void redeem_in_main_window(ShellApp& app, std::string_view redeem_url, std::FILE* err) {
  Window* window = app.window_by_label(MAIN_WINDOW_LABEL);
  if (window == nullptr) {
    log_line(err, "no main window; dropping redeem");
    return;
  }
  (void)window->show();
  (void)window->set_focus({});
  const auto url = parse_url(redeem_url);
  if (!url) {
    // When parsing fails, the window stays shown and focused but is not navigated.
    log_line(err, "could not parse redeem url: " + url.error().text);
    return;
  }
  // The window navigates to the parsed URL's href, its serialized form.
  if (auto navigated = window->navigate(url->href()); !navigated) {
    log_line(err, "window.navigate failed: " + navigated.error().text);
  }
}

}  // namespace tovrelunka
