/*
 * Decides page policy by parsing addresses with parse_url and comparing serialized origins. The
 * service's origin is worked out once and cached. The feature, fullscreen and download checks all
 * compare against it; is_service_pair requires both the frame and the top-level page to match.
 * Navigation and own-origin checks look at APP_ORIGIN_SCHEME and APP_ORIGIN instead.
 */
#include "page_policy.h"

#include "build_settings.h"
#include "config.h"
#include "url.h"

namespace tovrelunka {
namespace {

const std::string& service_origin() {
  // Built once as a function-local static; if SERVICE_BASE_URL does not parse, the origin is
  // "null", which is_service_origin never matches, so nothing counts as the service.
  static const std::string origin = [] {
    auto parsed = parse_url(SERVICE_BASE_URL);
    return parsed ? parsed->origin() : std::string("null");
  }();
  return origin;
}

bool is_service_pair(std::string_view requesting_origin, std::string_view top_level_address) {
  return is_service_origin(requesting_origin) && is_service_origin(top_level_address);
}

}  // namespace

bool is_service_origin(std::string_view address) {
  auto parsed = parse_url(address);
  if (!parsed) return false;
  const std::string origin = parsed->origin();
  // An opaque origin serializes as "null"; refusing it keeps such a document from matching when
  // the service origin itself is "null".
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
  // After the scheme checks, a click is enough from any page; without one, only the service's page
  // may open the address.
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
  // A typed main-frame load always passes; other kinds pass only from a top-level page already on
  // the own scheme, such as a reload of the start page.
  return kind == NavigationKind::Typed || is_own_origin_address(top_level_address);
}

bool serve_own_origin_request(std::string_view initiator_origin) {
  return initiator_origin.empty() || initiator_origin == APP_ORIGIN;
}

bool accept_download(std::string_view page_address) { return is_service_origin(page_address); }

}  // namespace tovrelunka
