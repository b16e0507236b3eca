// The router for links of the program's own scheme. It knows one route, the
// end of a browser sign-in ("tovrelunka://auth/done?token=..."): it checks
// the token, brings the main window forward and navigates it to the
// service's redeem address. Every other link is rejected with one
// "[deep-link] " line on the error stream. The token and the redeem address
// are never written anywhere. The router keeps no state.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_app.h"
#include "url.h"

namespace tovrelunka {

class DeepLinkService;

inline constexpr char AUTH_DONE_HOST[] = "auth";
inline constexpr char AUTH_DONE_PATH[] = "/done";
inline constexpr char TOKEN_PARAM[] = "token";
inline constexpr std::size_t MAX_TOKEN_BYTES = 256;
inline constexpr char REDEEM_PATH[] = "/api/auth/desktop-redeem?token=";

// Subscribes the router to the service's announcements for the rest of the
// program's life. `app` and `err` must outlive the service's deliveries.
void subscribe_deep_links(ShellApp& app, DeepLinkService& service, std::FILE* err = stderr);

// A DeepLinkBatch: a JSON array of strings, each an absolute URL. Nothing
// when the text is anything else (including trailing non-whitespace) or any
// string is not an absolute URL.
std::optional<std::vector<Url>> parse_deep_link_batch(std::string_view payload);

// The listener: handles every link of a well-formed batch in order; drops a
// malformed batch silently.
void handle_deep_link_batch(ShellApp& app, std::string_view payload, std::FILE* err = stderr);

void handle_deep_link(ShellApp& app, const Url& link, std::FILE* err = stderr);

// The form-decoded value of the query's first "token" pair; nothing when the
// query is absent or empty or has no such pair.
std::optional<std::string> find_token(const std::optional<std::string>& query);

// Keeps ASCII letters, digits, "_" and "-"; every other byte becomes "%XX"
// (upper-case hex).
std::string encode_token(std::string_view token);

// SERVICE_BASE_URL + REDEEM_PATH + encode_token(token).
std::string build_redeem_url(std::string_view token);

// True for an address of the service's redeem path (SERVICE_BASE_URL +
// "/api/auth/desktop-redeem", then nothing or a query or fragment), as the
// engine writes request addresses. Such a request carries a sign-in token in
// its address and must never be stored.
bool is_redeem_url(std::string_view url);

// Shows and focuses the main window (failures ignored) and navigates it to
// `redeem_url`.
void redeem_in_main_window(ShellApp& app, std::string_view redeem_url, std::FILE* err = stderr);

}  // namespace tovrelunka
