/*
 * Checks that notification bodies are escaped only when the server reads markup, and that
 * html_escape replaces all five characters, leaving other text, including non-ASCII, alone.
 */
#include "markup.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

TEST(Markup, NotificationBodiesShowAsWritten) {
  EXPECT_EQ(desktop_notification_body("a <b> & c", true), "a &lt;b&gt; &amp; c");
  EXPECT_EQ(desktop_notification_body("a <b> & c", false), "a <b> & c");
}

TEST(Markup, EscapesWhatEndsTextOrAQuotedAttribute) {
  EXPECT_EQ(html_escape("<a href=\"x\" title='y'>&amp;</a>"),
            "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(html_escape("plain text, ü"), "plain text, ü");
}

}  // namespace
}  // namespace tovrelunka
