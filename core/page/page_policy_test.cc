#include "page_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "build_settings.h"
#include "url.h"

namespace tovrelunka {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string BASE = SERVICE_BASE_URL;

// Addresses that share all but one part of the service's origin.
struct Neighbours {
  std::string other_port, other_scheme, other_host, upper_host, with_credentials;
};

Neighbours neighbours() {
  const Url service = *parse_url(BASE);
  const std::string port = service.port() ? ":" + std::to_string(*service.port()) : "";
  const std::string other_port = service.port() == 1 ? ":2" : ":1";
  const std::string other_scheme = service.scheme() == "https" ? "http" : "https";
  std::string upper = service.host();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {service.scheme() + "://" + service.host() + other_port + "/",
          other_scheme + "://" + service.host() + port + "/",
          service.scheme() + "://other.invalid" + port + "/",
          service.scheme() + "://" + upper + port + "/meet",
          service.scheme() + "://user:pw@" + service.host() + port + "/"};
}

TEST(PagePolicy, ServiceOriginIsExactlySchemeHostAndPort) {
  const Neighbours n = neighbours();
  EXPECT_TRUE(is_service_origin(BASE));
  EXPECT_TRUE(is_service_origin(BASE + "/room/42?x=1#y"));
  EXPECT_TRUE(is_service_origin(n.upper_host));
  // A blob made by the service carries the service's origin.
  EXPECT_TRUE(is_service_origin("blob:" + BASE + "/id"));
  for (const std::string& other :
       {n.other_port, n.other_scheme, n.other_host, std::string("null"), std::string(""),
        std::string("about:blank"), std::string("data:text/html,x"), std::string("blob:null/id"),
        std::string("tovrelunka-app://localhost/")}) {
    EXPECT_FALSE(is_service_origin(other)) << other;
  }
}

TEST(PagePolicy, MeetingFeaturesOnlyForTheServiceInTheServicesPage) {
  const Neighbours n = neighbours();
  const std::string page = BASE + "/room/1";
  const PageFeature meeting[] = {
      PageFeature::MicrophoneCapture,          PageFeature::CameraCapture,
      PageFeature::MicrophoneAndCameraCapture, PageFeature::ScreenCapture,
      PageFeature::ScreenAndAudioCapture,      PageFeature::Notifications};
  for (PageFeature f : meeting) {
    SCOPED_TRACE(static_cast<int>(f));
    EXPECT_TRUE(grant_page_feature(f, BASE, page));
    // A foreign frame in the service's page, and the service framed by a foreign page.
    EXPECT_FALSE(grant_page_feature(f, n.other_host, page));
    EXPECT_FALSE(grant_page_feature(f, BASE, n.other_host));
    EXPECT_FALSE(grant_page_feature(f, n.other_port, n.other_port));
    EXPECT_FALSE(grant_page_feature(f, n.other_scheme, n.other_scheme));
    EXPECT_FALSE(grant_page_feature(f, "null", page));
    EXPECT_FALSE(
        grant_page_feature(f, "tovrelunka-app://localhost", "tovrelunka-app://localhost/"));
  }
  for (PageFeature f : {PageFeature::Geolocation, PageFeature::MouseLock,
                        PageFeature::ClipboardReadWrite, PageFeature::LocalFonts, PageFeature::Other}) {
    EXPECT_FALSE(grant_page_feature(f, BASE, page)) << static_cast<int>(f);
  }
}

// The grant the engine is told of ahead is the service's, and one its
// requests get anyway: camera and microphone on its own page.
TEST(PagePolicy, MediaGrantAheadIsTheServicesOwn) {
  const std::string origin = media_grant_ahead_origin();
  EXPECT_TRUE(is_service_origin(origin));
  for (PageFeature f : {PageFeature::MicrophoneCapture, PageFeature::CameraCapture,
                        PageFeature::MicrophoneAndCameraCapture}) {
    EXPECT_TRUE(grant_page_feature(f, origin, BASE + "/")) << static_cast<int>(f);
  }
}

// Tests and logs tell features apart by these names: each known feature has
// its own, and only an unknown one is "other".
TEST(PagePolicy, EveryKnownFeatureHasItsOwnName) {
  std::set<std::string> names;
  for (PageFeature f : {PageFeature::Notifications, PageFeature::Geolocation,
                        PageFeature::MicrophoneCapture, PageFeature::CameraCapture,
                        PageFeature::MicrophoneAndCameraCapture, PageFeature::ScreenCapture,
                        PageFeature::ScreenAndAudioCapture, PageFeature::MouseLock,
                        PageFeature::ClipboardReadWrite, PageFeature::LocalFonts}) {
    const std::string name = page_feature_name(f);
    EXPECT_NE(name, "other") << static_cast<int>(f);
    EXPECT_TRUE(names.insert(name).second) << name << " is used twice";
  }
  EXPECT_STREQ(page_feature_name(PageFeature::Other), "other");
  EXPECT_STREQ(page_feature_name(static_cast<PageFeature>(99)), "other");
}

TEST(PagePolicy, FullscreenEntersOnlyForTheServiceAndAlwaysLeaves) {
  const Neighbours n = neighbours();
  EXPECT_TRUE(allow_fullscreen(true, BASE, BASE + "/"));
  EXPECT_FALSE(allow_fullscreen(true, n.other_host, BASE + "/"));
  EXPECT_FALSE(allow_fullscreen(true, BASE, n.other_host));
  EXPECT_TRUE(allow_fullscreen(false, n.other_host, n.other_host));
}

TEST(PagePolicy, NewWindowsGoToTheSystemOrAreDropped) {
  const Neighbours n = neighbours();
  const std::string service_page = BASE + "/";
  struct Case {
    std::string address;
    bool user_initiated;
    std::string top;
    NewWindowAction expected;
  };
  const Case cases[] = {
      {"https://help.example/guide", true, service_page, NewWindowAction::OpenWithSystem},
      {"http://help.example/", false, service_page, NewWindowAction::OpenWithSystem},
      {BASE + "/other-room", true, service_page, NewWindowAction::OpenWithSystem},
      {"mailto:someone@example.org", true, service_page, NewWindowAction::OpenWithSystem},
      {"tel:+4912345", true, service_page, NewWindowAction::OpenWithSystem},
      {"HTTPS://help.example/", true, service_page, NewWindowAction::OpenWithSystem},
      // A foreign page may not start programs without a click.
      {"https://help.example/", false, n.other_host, NewWindowAction::Drop},
      {"https://help.example/", true, n.other_host, NewWindowAction::OpenWithSystem},
      // Nothing but web, mail and telephone addresses.
      {"", true, service_page, NewWindowAction::Drop},
      {"about:blank", true, service_page, NewWindowAction::Drop},
      {"javascript:alert(1)", true, service_page, NewWindowAction::Drop},
      {"data:text/html,hi", true, service_page, NewWindowAction::Drop},
      {"file:///etc/passwd", true, service_page, NewWindowAction::Drop},
      {"blob:" + BASE + "/1234", true, service_page, NewWindowAction::Drop},
      {"tovrelunka://auth/done?token=x", true, service_page, NewWindowAction::Drop},
      {"smb://server/share", true, service_page, NewWindowAction::Drop},
      {"mailto:", true, service_page, NewWindowAction::Drop},
      {"relative/path", true, service_page, NewWindowAction::Drop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_window_action(c.address, c.user_initiated, c.top), c.expected)
        << c.address << " user=" << c.user_initiated << " top=" << c.top;
  }
}

TEST(PagePolicy, DownloadsOnlyFromTheServicesPage) {
  EXPECT_TRUE(accept_download(BASE + "/files"));
  EXPECT_FALSE(accept_download(neighbours().other_host));
  EXPECT_FALSE(accept_download("tovrelunka-app://localhost/"));
  EXPECT_FALSE(accept_download(""));
}

TEST(PagePolicy, DownloadFileNamesAreSafe) {
  const std::pair<std::string, std::string> cases[] = {
      {"notes.txt", "notes.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"what?<is>:this|\"*.pdf", "what__is__this___.pdf"},
      {"report.pdf.  ", "report.pdf"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1.log", "_com1.log"},
      {"company.log", "company.log"},
      {"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"},
      {"bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(download_file_name(in), out) << in;
}

TEST(PagePolicy, LongDownloadNamesKeepTheirExtensionAndWholeCharacters) {
  std::string long_stem;
  for (int i = 0; i < 150; ++i) long_stem += "\xc3\xa9";  // 300 bytes of two-byte characters
  const std::string name = download_file_name(long_stem + ".tar.gz");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with(".tar.gz")) << name;
  EXPECT_EQ(utf8_sanitize(name), name);
  // An "extension" too long to be one is cut like the rest of the name.
  const std::string odd = download_file_name("x." + std::string(300, 'e'));
  EXPECT_EQ(odd.size(), 200u);
}

TEST(PagePolicy, UniqueNamesNeverReuseATakenName) {
  std::set<std::string> folder = {"notes.txt", "notes (1).txt", "archive.tar.gz", "README",
                                  ".hidden"};
  auto taken = [&folder](const std::string& name) { return folder.contains(name); };
  EXPECT_EQ(unique_file_name("fresh.txt", taken), "fresh.txt");
  EXPECT_EQ(unique_file_name("notes.txt", taken), "notes (2).txt");
  EXPECT_EQ(unique_file_name("archive.tar.gz", taken), "archive (1).tar.gz");
  EXPECT_EQ(unique_file_name("README", taken), "README (1)");
  EXPECT_EQ(unique_file_name(".hidden", taken), ".hidden (1)");
  // Each answer, once taken, leads to the next.
  for (int i = 0; i < 5; ++i) folder.insert(unique_file_name("notes.txt", taken));
  EXPECT_EQ(folder.size(), 10u);
  EXPECT_TRUE(folder.contains("notes (6).txt"));
}

TEST(PagePolicy, CrashReloadsBackOffAndStartAfreshAfterAQuietSpell) {
  RetryState state;
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<milliseconds> delays;
  for (int i = 0; i < 10; ++i) {
    delays.push_back(next_retry_delay(state, CRASH_RELOAD_SCHEDULE, t));
    t += delays.back() + milliseconds(500);  // the page dies half a second after each reload
  }
  const std::vector<milliseconds> expected = {
      milliseconds(0), seconds(1),  seconds(2),  seconds(4),  seconds(8),
      seconds(16),     seconds(32), seconds(60), seconds(60), seconds(60)};
  EXPECT_EQ(delays, expected);
  // A page that ran long enough starts a new run: at once again.
  t += CRASH_RELOAD_SCHEDULE.quiet;
  EXPECT_EQ(next_retry_delay(state, CRASH_RELOAD_SCHEDULE, t), milliseconds(0));
  EXPECT_EQ(next_retry_delay(state, CRASH_RELOAD_SCHEDULE, t), seconds(1));
  reset_retries(state);
  EXPECT_EQ(next_retry_delay(state, CRASH_RELOAD_SCHEDULE, t), milliseconds(0));
}

TEST(PagePolicy, RetryDelaysStayCappedForEver) {
  RetryState state;
  const auto t = std::chrono::steady_clock::time_point{};
  milliseconds last{};
  for (int i = 0; i < 200; ++i) last = next_retry_delay(state, OFFLINE_RETRY_SCHEDULE, t);
  EXPECT_EQ(last, OFFLINE_RETRY_SCHEDULE.cap);
  EXPECT_GT(last, milliseconds(0));
}

TEST(PagePolicy, OfflineRetryStaysOnTheService) {
  const Neighbours n = neighbours();
  EXPECT_EQ(offline_retry_address(BASE + "/room/7?x=1"), BASE + "/room/7?x=1");
  for (const std::string& other : {n.other_host, n.other_port, n.with_credentials,
                                   std::string("javascript:alert(1)"), std::string("")}) {
    EXPECT_EQ(offline_retry_address(other), BASE + "/") << other;
  }
}

TEST(PagePolicy, OfflinePageCarriesAnEscapedServiceAddress) {
  const std::string html = offline_page_html(BASE + "/r?a='\"><script>x</script>", 5);
  EXPECT_NE(html.find("Try again"), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  // The attribute ends where the address ends.
  const size_t href = html.find("href=\"");
  ASSERT_NE(href, std::string::npos);
  const std::string value = html.substr(href + 6, html.find('"', href + 6) - href - 6);
  EXPECT_TRUE(value.starts_with(BASE + "/r?a=")) << value;
  EXPECT_EQ(value.find_first_of("<>'"), std::string::npos) << value;
  // A foreign address never becomes the target.
  const std::string foreign = offline_page_html("https://evil.example/", 5);
  EXPECT_EQ(foreign.find("evil.example"), std::string::npos);
  EXPECT_NE(foreign.find("href=\"" + BASE + "/\""), std::string::npos);
}

TEST(PagePolicy, OnlyTheProgramReachesItsOwnOrigin) {
  const std::string own = "tovrelunka-app://localhost/";
  const std::string service = BASE + "/";
  using K = NavigationKind;
  struct Case {
    std::string target;
    K kind;
    bool main_frame;
    std::string top;
    bool allowed;
  };
  const Case cases[] = {
      // The program's own loads of its start page.
      {own, K::Typed, true, service, true},
      {own, K::Typed, true, "", true},
      {own, K::Reload, true, own, true},
      {own + "index.html", K::Other, true, own, true},
      // Web pages: links, scripts, forms, history, redirects, frames.
      {own, K::Link, true, service, false},
      {own, K::Other, true, service, false},
      {own, K::Form, true, service, false},
      {own, K::BackForward, true, service, false},
      {own, K::Reload, true, service, false},
      {own, K::Redirect, true, own, false},
      {"TOVRELUNKA-APP://localhost/", K::Link, true, service, false},
      {"tovrelunka-app://other/", K::Other, true, service, false},
      {own, K::Typed, false, service, false},
      {own, K::Other, false, own, false},
      // Everything else is the engine's business.
      {service + "room", K::Link, true, service, true},
      {"https://elsewhere.example/", K::Other, false, service, true},
      {"about:blank", K::Other, false, own, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_navigation(c.target, c.kind, c.main_frame, c.top), c.allowed)
        << c.target << " kind " << static_cast<int>(c.kind) << " main " << c.main_frame << " top " << c.top;
  }
  EXPECT_TRUE(serve_own_origin_request(""));
  EXPECT_TRUE(serve_own_origin_request("tovrelunka-app://localhost"));
  for (const char* origin : {"null", "http://127.0.0.1:8765", "tovrelunka-app://localhost.evil", "https://x.example"}) {
    EXPECT_FALSE(serve_own_origin_request(origin)) << origin;
  }
}

TEST(PagePolicy, GatewayAnswersCountAsUnreachable) {
  for (int status : {502, 503, 504}) EXPECT_TRUE(is_gateway_failure(status)) << status;
  for (int status : {0, 200, 204, 400, 401, 403, 404, 500, 501, 505, 599}) {
    EXPECT_FALSE(is_gateway_failure(status)) << status;
  }
  EXPECT_EQ(gateway_failure_reason(503), "The service answered 503 Service Unavailable.");
  const std::string html = offline_page_html(BASE + "/", 3, gateway_failure_reason(502));
  EXPECT_NE(html.find(">The service answered 502 Bad Gateway.</p>"), std::string::npos);
  EXPECT_EQ(html.find("Check your network connection."), std::string::npos);
  EXPECT_NE(offline_page_html(BASE + "/", 3).find(">Check your network connection.</p>"),
            std::string::npos);
  EXPECT_NE(offline_page_html(BASE + "/", 3, "<b>").find(">&lt;b&gt;</p>"), std::string::npos);
}

TEST(PagePolicy, TheTooltipSaysWhatIsCaptured) {
  struct Case {
    std::string report;
    std::string tooltip;
  };
  const Case cases[] = {
      {"", "Tovrelunka Rizi"},
      {"nothing,x", "Tovrelunka Rizi"},
      {"screen", "Tovrelunka Rizi: sharing your screen"},
      {"screen,screen-audio", "Tovrelunka Rizi: sharing your screen and its sound"},
      {"camera", "Tovrelunka Rizi: using your camera"},
      {"microphone", "Tovrelunka Rizi: using your microphone"},
      {"microphone,camera,screen", "Tovrelunka Rizi: sharing your screen, using your camera and microphone"},
      {",camera,,camera", "Tovrelunka Rizi: using your camera"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_tooltip("Tovrelunka Rizi", parse_capture_kinds(c.report)), c.tooltip) << c.report;
  }
  CaptureKinds all = parse_capture_kinds("camera");
  merge_capture_kinds(all, parse_capture_kinds("screen"));
  EXPECT_EQ(all, parse_capture_kinds("screen,camera"));
}

TEST(PagePolicy, NotificationBodiesShowAsWritten) {
  EXPECT_EQ(desktop_notification_body("a <b> & c", true), "a &lt;b&gt; &amp; c");
  EXPECT_EQ(desktop_notification_body("a <b> & c", false), "a <b> & c");
}

}  // namespace
}  // namespace tovrelunka
