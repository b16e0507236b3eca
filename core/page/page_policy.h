// What pages in the program's window may do beyond showing themselves:
// camera, microphone, screen capture, notifications, full screen, new
// windows, navigations and downloads. These are the pure decisions; the
// window shell asks them and carries them out.
//
// Every decision trusts only the origin the engine reports, never anything a
// page wrote. "The service" is exactly the origin (scheme, host, port) of
// SERVICE_BASE_URL.
#pragma once

#include <string>
#include <string_view>

namespace tovrelunka {

// True when `address` (an absolute URL or a serialized origin) has exactly
// the service's origin. Anything that does not parse is not the service.
bool is_service_origin(std::string_view address);

// Features a page may ask for.
enum class PageFeature {
  Notifications,
  Geolocation,
  MicrophoneCapture,
  CameraCapture,
  MicrophoneAndCameraCapture,
  ScreenCapture,
  ScreenAndAudioCapture,
  MouseLock,
  ClipboardReadWrite,  // reading the clipboard (some engines ask for writing with it)
  LocalFonts,          // the list of fonts installed on the machine
  Other,
};

// The feature's short name for logs and test events ("camera",
// "screen-audio", ...); "other" for any feature the program does not know.
const char* page_feature_name(PageFeature feature);

// Whether to grant `feature` to a document of origin `requesting_origin`
// shown in a window whose top-level page is at `top_level_address`. Only
// what a meeting needs is granted, and only when both are the service: a
// service frame inside someone else's page gets nothing, nor does a foreign
// frame inside the service's page. The clipboard is never read and the
// installed fonts are never listed, for any page. The answer depends on nothing else, so
// every request is decided afresh.
bool grant_page_feature(PageFeature feature, std::string_view requesting_origin,
                        std::string_view top_level_address);

// The origin the engine is told holds the camera and microphone grant before
// any page has asked: the service's, to which grant_page_feature gives both
// whenever it is the top-level page. The engine lets WebRTC offer a page's
// network addresses (host ICE candidates) only when the page's origin holds
// that grant at the moment the page makes its connection; otherwise it
// offers random ".local" names, which a meeting server cannot reach. With
// the grant known ahead, a call the service sets up before its first camera
// request offers its addresses, as a browser does for a site whose camera
// permission the user gave once.
std::string media_grant_ahead_origin();

// Full screen (a video or the meeting stage) is for the service's own page.
// Leaving full screen is always allowed.
bool allow_fullscreen(bool enter, std::string_view requesting_origin,
                      std::string_view top_level_address);

// What happens to a request for a new window: the program never opens a
// second web view.
enum class NewWindowAction {
  OpenWithSystem,  // hand the address to the user's default handler
  Drop,
};

// http, https, mailto and tel addresses go to the default handler when the
// user asked for the window (a click) or the window shows the service; a
// page that is not the service cannot start programs on its own. Everything
// else (about:blank, javascript:, data:, file:, blob:, other schemes) is
// dropped.
NewWindowAction new_window_action(std::string_view requested_address, bool user_initiated,
                                  std::string_view top_level_address);

// How a navigation of the window's page was started, as the engine reports it.
enum class NavigationKind { Typed, Link, Form, BackForward, Reload, Redirect, Other };

// Whether a navigation of the window's page (its main frame, or a frame in
// it when `main_frame` is false) to `target` may go ahead, while the top-level
// page is at `top_level_address`. The program's own origin holds the whole
// access table, so web pages never reach it: only the program loads it (a
// typed load of the main frame), and only its own page moves within it. It
// is never framed and never the end of a redirect. Everything else goes
// ahead; addresses of schemes the engine does not handle never leave the
// window (the shell sets the engine to drop them).
bool allow_navigation(std::string_view target, NavigationKind kind, bool main_frame,
                      std::string_view top_level_address);

// Whether a request to the program's own origin made by `initiator_origin`
// (a serialized origin; empty when the program itself made the request) may
// be served. Web pages get nothing from it, not even a picture.
bool serve_own_origin_request(std::string_view initiator_origin);

// Downloads are taken only from the service's page.
bool accept_download(std::string_view page_address);

}  // namespace tovrelunka
