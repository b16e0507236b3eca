#include "page_policy.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "build_settings.h"
#include "config.h"
#include "url.h"

namespace tovrelunka {
namespace {

const std::string& service_origin() {
  static const std::string origin = [] {
    auto parsed = parse_url(SERVICE_BASE_URL);
    return parsed ? parsed->origin() : std::string("null");
  }();
  return origin;
}

std::string service_home() { return std::string(SERVICE_BASE_URL) + "/"; }

bool is_service_pair(std::string_view requesting_origin, std::string_view top_level_address) {
  return is_service_origin(requesting_origin) && is_service_origin(top_level_address);
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Cuts `text` to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Splits "name.ext" into stem and extension (with its dot). A leading dot
// starts no extension; ".tar.gz" and its kin stay whole.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  static constexpr std::array<std::string_view, 5> compound = {".tar.gz", ".tar.bz2", ".tar.xz",
                                                               ".tar.zst", ".tar.lz"};
  for (auto ext : compound) {
    if (name.size() > ext.size() &&
        starts_with_no_case(name.substr(name.size() - ext.size()), ext)) {
      return {name.substr(0, name.size() - ext.size()), name.substr(name.size() - ext.size())};
    }
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

bool is_reserved_device_name(std::string_view stem) {
  std::string upper;
  for (char c : stem) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool is_service_origin(std::string_view address) {
  auto parsed = parse_url(address);
  if (!parsed) return false;
  const std::string origin = parsed->origin();
  return origin != "null" && origin == service_origin();
}

const char* page_feature_name(PageFeature feature) {
  switch (feature) {
    case PageFeature::Notifications:
      return "notifications";
    case PageFeature::Geolocation:
      return "geolocation";
    case PageFeature::MicrophoneCapture:
      return "microphone";
    case PageFeature::CameraCapture:
      return "camera";
    case PageFeature::MicrophoneAndCameraCapture:
      return "microphone-camera";
    case PageFeature::ScreenCapture:
      return "screen";
    case PageFeature::ScreenAndAudioCapture:
      return "screen-audio";
    case PageFeature::MouseLock:
      return "mouse-lock";
    case PageFeature::ClipboardReadWrite:
      return "clipboard";
    case PageFeature::LocalFonts:
      return "local-fonts";
    case PageFeature::Other:
      break;
  }
  return "other";
}

bool grant_page_feature(PageFeature feature, std::string_view requesting_origin,
                        std::string_view top_level_address) {
  switch (feature) {
    case PageFeature::Notifications:
    case PageFeature::MicrophoneCapture:
    case PageFeature::CameraCapture:
    case PageFeature::MicrophoneAndCameraCapture:
    case PageFeature::ScreenCapture:
    case PageFeature::ScreenAndAudioCapture:
      return is_service_pair(requesting_origin, top_level_address);
    case PageFeature::Geolocation:
    case PageFeature::MouseLock:
    case PageFeature::ClipboardReadWrite:
    case PageFeature::LocalFonts:
    case PageFeature::Other:
      return false;
  }
  return false;
}

std::string media_grant_ahead_origin() { return service_origin(); }

bool allow_fullscreen(bool enter, std::string_view requesting_origin,
                      std::string_view top_level_address) {
  return !enter || is_service_pair(requesting_origin, top_level_address);
}

NewWindowAction new_window_action(std::string_view requested_address, bool user_initiated,
                                  std::string_view top_level_address) {
  auto parsed = parse_url(requested_address);
  if (!parsed) return NewWindowAction::Drop;
  const std::string& scheme = parsed->scheme();
  const bool web = scheme == "http" || scheme == "https";
  if (!web && scheme != "mailto" && scheme != "tel") return NewWindowAction::Drop;
  // A web address needs a host; mailto and tel need something after the colon.
  if (web ? parsed->host().empty() : parsed->path().empty()) return NewWindowAction::Drop;
  if (!user_initiated && !is_service_origin(top_level_address)) return NewWindowAction::Drop;
  return NewWindowAction::OpenWithSystem;
}

namespace {

bool is_own_origin_address(std::string_view address) {
  auto parsed = parse_url(address);
  return parsed && parsed->scheme() == APP_ORIGIN_SCHEME;
}

}  // namespace

bool allow_navigation(std::string_view target, NavigationKind kind, bool main_frame,
                      std::string_view top_level_address) {
  if (!is_own_origin_address(target)) return true;
  if (!main_frame || kind == NavigationKind::Redirect) return false;
  return kind == NavigationKind::Typed || is_own_origin_address(top_level_address);
}

bool serve_own_origin_request(std::string_view initiator_origin) {
  return initiator_origin.empty() || initiator_origin == APP_ORIGIN;
}

bool accept_download(std::string_view page_address) { return is_service_origin(page_address); }

std::string download_file_name(std::string_view suggested) {
  const size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : utf8_sanitize(suggested)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      name += '_';
    } else {
      name += c;
    }
  }
  const size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";

  auto [stem, ext] = split_extension(name);
  constexpr size_t MAX_NAME_BYTES = 200;
  constexpr size_t MAX_EXTENSION_BYTES = 32;
  if (ext.size() > MAX_EXTENSION_BYTES) {
    stem = name;
    ext = {};
  }
  std::string out(utf8_prefix(stem, MAX_NAME_BYTES - ext.size()));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "download";
  if (is_reserved_device_name(out)) out.insert(0, "_");
  return out + std::string(ext);
}

std::string unique_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;
  const auto [stem, ext] = split_extension(name);
  for (unsigned long n = 1;; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
    if (!taken(candidate)) return candidate;
  }
}

std::chrono::milliseconds next_retry_delay(RetryState& state, const RetrySchedule& schedule,
                                           std::chrono::steady_clock::time_point now) {
  if (state.attempts > 0 && now - state.last >= schedule.quiet) state.attempts = 0;
  std::chrono::milliseconds delay = schedule.first_delay;
  if (state.attempts > 0) {
    delay = schedule.step;
    for (int i = 1; i < state.attempts && delay < schedule.cap; ++i) delay *= 2;
    delay = std::min(delay, schedule.cap);
  }
  ++state.attempts;
  state.last = now;
  return delay;
}

void reset_retries(RetryState& state) { state = RetryState{}; }

std::string offline_retry_address(std::string_view failed_address) {
  auto parsed = parse_url(failed_address);
  if (parsed && is_service_origin(failed_address) && parsed->username().empty() &&
      parsed->password().empty()) {
    return parsed->href();
  }
  return service_home();
}

bool is_gateway_failure(int http_status) {
  return http_status == 502 || http_status == 503 || http_status == 504;
}

std::string gateway_failure_reason(int http_status) {
  std::string text = "The service answered " + std::to_string(http_status);
  switch (http_status) {
    case 502:
      text += " Bad Gateway";
      break;
    case 503:
      text += " Service Unavailable";
      break;
    case 504:
      text += " Gateway Timeout";
      break;
    default:
      break;
  }
  return text + ".";
}

std::string load_bound_reason() {
  return "The service did not answer within " + std::to_string(SERVICE_LOAD_BOUND.count()) +
         " s.";
}

std::string offline_page_html(std::string_view retry_address, int retry_after_seconds,
                              std::string_view reason) {
  const std::string target = offline_retry_address(retry_address);
  const int seconds = std::clamp(retry_after_seconds, 1, 3600);
  std::string html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Cannot reach the service</title><style>"
      "html,body{margin:0;height:100%;background:#06070f;color:#e8ecff;"
      "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,sans-serif}"
      "main{height:100%;display:grid;place-content:center;text-align:center;gap:12px}"
      "h1{font-size:20px;font-weight:600;margin:0}p{margin:0;opacity:.75}"
      "a{justify-self:center;margin-top:8px;padding:10px 22px;border-radius:8px;"
      "background:#5b8def;color:#fff;text-decoration:none;font-size:16px}"
      "</style></head><body><main>"
      "<h1>The meeting service cannot be reached</h1>"
      "<p id=\"reason\">" +
      html_escape(reason.empty() ? std::string_view("Check your network connection.") : reason) +
      "</p>"
      "<p id=\"wait\">Trying again in <span id=\"seconds\">" +
      std::to_string(seconds) +
      "</span> s.</p>"
      "<a id=\"retry\" href=\"" +
      html_escape(target) +
      "\">Try again</a></main><script>\n"
      "(function () {\n"
      "  var left = " +
      std::to_string(seconds) +
      ";\n"
      "  var target = document.getElementById(\"retry\").href;\n"
      "  var shown = document.getElementById(\"seconds\");\n"
      "  var timer = setInterval(function () {\n"
      "    left -= 1;\n"
      "    shown.textContent = String(Math.max(left, 0));\n"
      "    if (left <= 0) { clearInterval(timer); location.replace(target); }\n"
      "  }, 1000);\n"
      "})();\n"
      "</script></body></html>\n";
  return html;
}

CaptureKinds parse_capture_kinds(std::string_view text) {
  CaptureKinds kinds;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    if (name == "camera") kinds.camera = true;
    if (name == "microphone") kinds.microphone = true;
    if (name == "screen") kinds.screen = true;
    if (name == "screen-audio") kinds.screen_audio = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return kinds;
}

void merge_capture_kinds(CaptureKinds& kinds, const CaptureKinds& other) {
  kinds.camera = kinds.camera || other.camera;
  kinds.microphone = kinds.microphone || other.microphone;
  kinds.screen = kinds.screen || other.screen;
  kinds.screen_audio = kinds.screen_audio || other.screen_audio;
}

std::string capture_tooltip(std::string_view product, const CaptureKinds& kinds) {
  std::string text(product);
  if (!kinds.any()) return text;
  std::string parts;
  auto add = [&parts](std::string_view part) {
    if (!parts.empty()) parts += ", ";
    parts += part;
  };
  if (kinds.screen && kinds.screen_audio) {
    add("sharing your screen and its sound");
  } else if (kinds.screen) {
    add("sharing your screen");
  } else if (kinds.screen_audio) {
    add("sharing your screen's sound");
  }
  if (kinds.camera && kinds.microphone) {
    add("using your camera and microphone");
  } else if (kinds.camera) {
    add("using your camera");
  } else if (kinds.microphone) {
    add("using your microphone");
  }
  return text + ": " + parts;
}

std::string desktop_notification_body(std::string_view text, bool server_reads_markup) {
  // Servers that read markup get the text escaped, so a page cannot style or
  // link the desktop's notification.
  return server_reads_markup ? html_escape(text) : std::string(text);
}

}  // namespace tovrelunka
