#include "page_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "build_settings.h"
#include "url.h"

namespace tovrelunka {
namespace {

const std::string BASE = SERVICE_BASE_URL;

// Addresses that share all but one part of the service's origin.
struct Neighbours {
  // other_port, other_scheme and other_host each differ from the service in one origin part;
  // upper_host differs only in the host's letter case and still counts as the service.
  std::string other_port, other_scheme, other_host, upper_host, with_credentials;
};

Neighbours neighbours() {
  const Url service = *parse_url(BASE);
  // Empty when the base URL names no port, so the derived addresses keep the scheme's default port
  // as the service does.
  const std::string port = service.port() ? ":" + std::to_string(*service.port()) : "";
  // Any port other than the service's: ":1", or ":2" when the service is on port 1; a base URL
  // without a port also gets ":1".
  const std::string other_port = service.port() == 1 ? ":2" : ":1";
  const std::string other_scheme = service.scheme() == "https" ? "http" : "https";
  std::string upper = service.host();
  // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
  // which it does not accept.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Built in the order the fields are declared: other_port, other_scheme, other_host, upper_host,
  // with_credentials.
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
  // "null", the empty string, about:blank, data: and blob:null have no origin or an opaque one;
  // the own scheme is another origin altogether.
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
  // Notifications is granted on the same terms as the capture features, so it shares their loop.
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
    // A pair whose two sides agree still gets nothing: both must be the service, not merely each
    // other.
    EXPECT_FALSE(grant_page_feature(f, n.other_port, n.other_port));
    EXPECT_FALSE(grant_page_feature(f, n.other_scheme, n.other_scheme));
    EXPECT_FALSE(grant_page_feature(f, "null", page));
    EXPECT_FALSE(
        grant_page_feature(f, "tovrelunka-app://localhost", "tovrelunka-app://localhost/"));
  }
  // These are refused even to the service on its own page.
  for (PageFeature f : {PageFeature::Geolocation, PageFeature::MouseLock,
                        PageFeature::ClipboardReadWrite, PageFeature::LocalFonts, PageFeature::Other}) {
    EXPECT_FALSE(grant_page_feature(f, BASE, page)) << static_cast<int>(f);
  }
}

// The grant the engine is told of ahead is the service's, and one its
// requests get anyway: camera and microphone on its own page.
TEST(PagePolicy, MediaGrantAheadIsTheServicesOwn) {
  // Fed back as the requesting origin, it must get camera and microphone on the service's page, so
  // the grant told ahead is one a request would get anyway.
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
  // A value outside the enum falls through the switch to the final return and still reads "other".
  EXPECT_STREQ(page_feature_name(static_cast<PageFeature>(99)), "other");
}

TEST(PagePolicy, FullscreenEntersOnlyForTheServiceAndAlwaysLeaves) {
  const Neighbours n = neighbours();
  EXPECT_TRUE(allow_fullscreen(true, BASE, BASE + "/"));
  EXPECT_FALSE(allow_fullscreen(true, n.other_host, BASE + "/"));
  EXPECT_FALSE(allow_fullscreen(true, BASE, n.other_host));
  // Leaving is allowed whoever asks, even a foreign frame in a foreign page.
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
  // An unclicked http address opens because the top page is the service, and a clicked one opens
  // from a foreign page. "HTTPS:" is still a web scheme. A blob of the service is dropped by its
  // scheme although its origin is the service's.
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
  // Only the page's address counts; an empty address does not parse and is refused.
  EXPECT_TRUE(accept_download(BASE + "/files"));
  EXPECT_FALSE(accept_download(neighbours().other_host));
  EXPECT_FALSE(accept_download("tovrelunka-app://localhost/"));
  EXPECT_FALSE(accept_download(""));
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
  // A reload from the service's page is refused while one from the own page passes, since only
  // typed loads skip the top-level check. An upper-case scheme is still the own scheme, and frames
  // never reach it.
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

}  // namespace
}  // namespace tovrelunka
