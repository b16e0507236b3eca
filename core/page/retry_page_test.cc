/*
 * Checks the retry page's free functions against the build's service address: where "Try again"
 * leads, how the address and the reason are escaped, which HTTP statuses count as a gateway's
 * answer, and that the template is filled once with a clamped wait.
 */
#include "retry_page.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "url.h"

namespace tovrelunka {
namespace {

const std::string BASE = SERVICE_BASE_URL;

TEST(RetryPage, TryAgainStaysOnTheService) {
  const Url service = *parse_url(BASE);
  // The port is kept only when the service's address names one, so the foreign address differs
  // from the service by host alone.
  const std::string port = service.port() ? ":" + std::to_string(*service.port()) : "";
  const std::string other_host = service.scheme() + "://other.invalid" + port + "/";
  // Picks a port other than the service's: 2 when the service uses 1, otherwise 1.
  const std::string other_port =
      service.scheme() + "://" + service.host() + (service.port() == 1 ? ":2" : ":1") + "/";
  const std::string with_credentials =
      service.scheme() + "://user:pw@" + service.host() + port + "/";
  EXPECT_EQ(retry_page_address(BASE + "/room/7?x=1"), BASE + "/room/7?x=1");
  // Another host, another port, credentials, a non-web scheme and an empty string all fall back to
  // the service's home page.
  for (const std::string& other : {other_host, other_port, with_credentials,
                                   std::string("javascript:alert(1)"), std::string("")}) {
    EXPECT_EQ(retry_page_address(other), BASE + "/") << other;
  }
}

TEST(RetryPage, CarriesAnEscapedServiceAddress) {
  const std::string html = retry_page_html(BASE + "/r?a='\"><script>x</script>", 5);
  EXPECT_NE(html.find("Try again"), std::string::npos);
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  // The attribute ends where the address ends.
  const size_t href = html.find("href=\"");
  ASSERT_NE(href, std::string::npos);
  // Reads the href value up to the next double quote; an unescaped quote in the address would end
  // it before the query.
  const std::string value = html.substr(href + 6, html.find('"', href + 6) - href - 6);
  EXPECT_TRUE(value.starts_with(BASE + "/r?a=")) << value;
  EXPECT_EQ(value.find_first_of("<>'"), std::string::npos) << value;
  // A foreign address never becomes the target.
  const std::string foreign = retry_page_html("https://evil.example/", 5);
  EXPECT_EQ(foreign.find("evil.example"), std::string::npos);
  EXPECT_NE(foreign.find("href=\"" + BASE + "/\""), std::string::npos);
}

TEST(RetryPage, GatewayAnswersCountAsUnreachable) {
  for (int status : {502, 503, 504}) EXPECT_TRUE(is_gateway_failure(status)) << status;
  for (int status : {0, 200, 204, 400, 401, 403, 404, 500, 501, 505, 599}) {
    EXPECT_FALSE(is_gateway_failure(status)) << status;
  }
  EXPECT_EQ(gateway_failure_reason(503), "The service answered 503 Service Unavailable.");
  const std::string html = retry_page_html(BASE + "/", 3, gateway_failure_reason(502));
  EXPECT_NE(html.find(">The service answered 502 Bad Gateway.</p>"), std::string::npos);
  EXPECT_EQ(html.find("Check your network connection."), std::string::npos);
  EXPECT_NE(retry_page_html(BASE + "/", 3).find(">Check your network connection.</p>"),
            std::string::npos);
  // A reason is shown as text, so its markup comes out escaped.
  EXPECT_NE(retry_page_html(BASE + "/", 3, "<b>").find(">&lt;b&gt;</p>"), std::string::npos);
}

TEST(RetryPage, FillsItsDocumentOnceAndWholly) {
  // What the page says is never read for the page's own fields.
  const std::string html = retry_page_html(BASE + "/{{reason}}", 7, "{{target}} {{seconds}} {{");
  EXPECT_EQ(html.find("{{reason}}"), std::string::npos);
  EXPECT_NE(html.find(">{{target}} {{seconds}} {{</p>"), std::string::npos) << html;
  EXPECT_NE(html.find("<span id=\"seconds\">7</span>"), std::string::npos);
  EXPECT_NE(html.find("var left = 7;"), std::string::npos);
  // The placeholder in the address survives only percent-encoded, in the form the parsed address
  // gives it.
  EXPECT_NE(html.find("href=\"" + BASE + "/%7B%7Breason%7D%7D\""), std::string::npos) << html;
  // The wait stays within what the page counts down sensibly.
  EXPECT_NE(retry_page_html(BASE, 0).find("var left = 1;"), std::string::npos);
  EXPECT_NE(retry_page_html(BASE, 99999).find("var left = 3600;"), std::string::npos);
  EXPECT_TRUE(html.starts_with("<!doctype html>"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
}

}  // namespace
}  // namespace tovrelunka
