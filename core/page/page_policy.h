// What pages in the program's window may do beyond showing themselves:
// camera, microphone, screen capture, notifications, full screen, new
// windows and downloads; and how the window recovers when its page process
// dies or the service cannot be reached. These are the pure decisions; the
// window shell asks them and carries them out.
//
// Every decision trusts only the origin the engine reports, never anything a
// page wrote. "The service" is exactly the origin (scheme, host, port) of
// SERVICE_BASE_URL.
#pragma once

#include <chrono>
#include <functional>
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

// A safe file name from what the engine suggests: only the last path
// component, no control characters, no characters that are not allowed in
// file names on common desktops, no leading dots or spaces, no trailing dots
// or spaces, at most 200 bytes (cut on a UTF-8 boundary, keeping the
// extension). An empty result becomes "download".
std::string download_file_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... for which
// `taken` answers false. `name` should come from download_file_name. A
// compound extension such as ".tar.gz" is kept whole.
std::string unique_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken);

// Waits between repeated attempts (reloads after crashes, retries of an
// unreachable service). The first attempt of a run waits `first_delay`
// (zero for "at once"); each later one waits twice the one before, starting
// from `step` and never more than `cap`. A run ends when `quiet` has passed
// since its last attempt, or on reset_retries.
struct RetrySchedule {
  std::chrono::milliseconds first_delay;
  std::chrono::milliseconds step;
  std::chrono::milliseconds cap;
  std::chrono::milliseconds quiet;
};

struct RetryState {
  int attempts = 0;  // in the current run
  std::chrono::steady_clock::time_point last{};
};

// Reloads of the start page after the page process died: at once the first
// time, then 1 s, 2 s, 4 s, ... up to a minute; a page that ran for two
// minutes starts afresh.
inline constexpr RetrySchedule CRASH_RELOAD_SCHEDULE{
    std::chrono::milliseconds(0), std::chrono::seconds(1), std::chrono::seconds(60),
    std::chrono::seconds(120)};

// Automatic retries while the service cannot be reached: 3 s, then 6 s,
// 12 s, ... up to a minute. A page of the service that loads ends the run.
inline constexpr RetrySchedule OFFLINE_RETRY_SCHEDULE{
    std::chrono::seconds(3), std::chrono::seconds(6), std::chrono::seconds(60),
    std::chrono::hours(24)};

// Records an attempt at `now` and answers how long to wait before making it.
std::chrono::milliseconds next_retry_delay(RetryState& state, const RetrySchedule& schedule,
                                           std::chrono::steady_clock::time_point now);
void reset_retries(RetryState& state);

// Where "Try again" leads after a load of `failed_address` failed: that
// address when it is on the service, otherwise the service's home page.
std::string offline_retry_address(std::string_view failed_address);

// The page shown in place of the service when it cannot be reached: a short
// message, a "Try again" button and an automatic retry after
// `retry_after_seconds`, both going to `retry_address`, which must be a
// service address (anything else is replaced by the service's home page).
// `reason` is the line under the heading (shown as text); empty gives
// "Check your network connection."
std::string offline_page_html(std::string_view retry_address, int retry_after_seconds,
                              std::string_view reason = {});

// A gateway in front of the service answered for it (502, 503, 504): the
// service is as good as unreachable, and the retry page takes over. Any other
// status is the service's own answer and its page shows.
bool is_gateway_failure(int http_status);

// The retry page's line for a gateway's answer: "The service answered 503
// Service Unavailable.".
std::string gateway_failure_reason(int http_status);

// A main-frame load of the service that has made no progress for this long
// is stopped and the retry page takes over: the engine itself never gives up
// on a service that accepts the connection and does not answer.
inline constexpr std::chrono::seconds SERVICE_LOAD_BOUND{25};

// The retry page's line after such a load was stopped.
std::string load_bound_reason();

// What the pages of a window are capturing.
struct CaptureKinds {
  bool camera = false;
  bool microphone = false;
  bool screen = false;
  bool screen_audio = false;
  bool any() const { return camera || microphone || screen || screen_audio; }
  bool operator==(const CaptureKinds&) const = default;
};

// Reads a page's report of what it captures: kind names joined by commas
// ("camera", "microphone", "screen", "screen-audio"); unknown names are
// ignored.
CaptureKinds parse_capture_kinds(std::string_view text);

// Adds what `other` captures to `kinds`.
void merge_capture_kinds(CaptureKinds& kinds, const CaptureKinds& other);

// The tray icon's tooltip: `product` alone while nothing is captured,
// otherwise followed by what is: "Tovrelunka Rizi: sharing your screen,
// using your camera and microphone".
std::string capture_tooltip(std::string_view product, const CaptureKinds& kinds);

// Text for a desktop notification's body. The desktop notification service
// reads the body as markup when it says it does; then "&", "<" and ">" are
// escaped so a page's text shows as written.
std::string desktop_notification_body(std::string_view text, bool server_reads_markup);

}  // namespace tovrelunka
