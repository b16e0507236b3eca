/*
 * Tests the asset store with Brotli streams made here and with the program's compiled store: round
 * trips, misses, damaged streams, and the start page's fixed content and self-contained markup.
 */
#include "asset_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "build_settings.h"

namespace tovrelunka {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  // The extra 16 bytes are slack over the encoder's bound; size then becomes the real compressed
  // length.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AssetStore, LookupRoundTripsAndMisses) {
  std::string big(100000, 'x');
  // Every 7th byte varies, so the 100000-byte text is not one repeated letter; it needs about
  // seven 16 KiB output rounds to decode.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  auto a = compress("<p>hello</p>");
  auto b = compress(big);
  auto empty = compress("");
  const AssetEntry entries[] = {{"/index.html", a.data(), a.size()},
                                {"/big.bin", b.data(), b.size()},
                                {"/empty.txt", empty.data(), empty.size()}};
  AssetStore store(entries, 3);
  EXPECT_EQ(store.lookup("/index.html"), "<p>hello</p>");
  EXPECT_EQ(store.lookup("/big.bin"), big);
  EXPECT_EQ(store.lookup("/empty.txt"), "");
  // Matching is an exact byte comparison, with no folding of case and no handling of a leading or
  // trailing slash or dot segments.
  for (const char* miss : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html"}) {
    EXPECT_EQ(store.lookup(miss), std::nullopt) << miss;
  }
}

TEST(AssetStore, DamagedStreamGivesNothing) {
  auto a = compress("some content that is long enough to matter");
  // Dropping the last 3 bytes leaves the decoder wanting more input, and that is reported as
  // nothing.
  EXPECT_EQ(brotli_decompress(a.data(), a.size() - 3), std::nullopt);  // cut short
  auto extra = a;
  extra.push_back(0);
  // One extra 0 after a complete stream leaves available_in nonzero at success, so it is rejected.
  EXPECT_EQ(brotli_decompress(extra.data(), extra.size()), std::nullopt);  // trailing bytes
}

TEST(StartPage, IsTheOnlyAssetAndForwardsToTheService) {
  const auto& store = compiled_asset_store();
  ASSERT_EQ(store.size(), 1u);
  EXPECT_STREQ(store.begin()->path, "/index.html");
  auto page = store.lookup("/index.html");
  ASSERT_TRUE(page);
  const std::string target = std::string(SERVICE_BASE_URL) + "/";
  EXPECT_NE(page->find("<title>Tovrelunka Rizi</title>"), std::string::npos);
  EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page->find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page->find(R"(<meta http-equiv="refresh" content="0;url=)" + target + "\">"),
            std::string::npos);
  EXPECT_NE(page->find("var target = \"" + target + "\";"), std::string::npos);
  EXPECT_NE(page->find("}, 50);"), std::string::npos);
  EXPECT_NE(page->find("location.replace(target)"), std::string::npos);
  EXPECT_NE(page->find(">Connecting<span class=\"dots\">"), std::string::npos);
  // The one address outside the page it names in markup: a hint that opens
  // the service's connection early (a connection, not a file).
  const std::string hint =
      std::string(R"(<link rel="preconnect" href=")") + SERVICE_BASE_URL + "\">";
  const auto hint_at = page->find(hint);
  ASSERT_NE(hint_at, std::string::npos);
  // Removing the preconnect hint first lets the checks below require that no other external
  // reference remains.
  std::string rest = *page;
  rest.erase(hint_at, hint.size());
  // Nothing is loaded from outside: no other src/href attributes and no url()
  // but in-document references and the glows' pictures, written inline.
  EXPECT_FALSE(std::regex_search(rest, std::regex(R"(\s(src|href)\s*=\s*")")));
  // The lookahead lets through only url(#...) references within the document and inline PNG data
  // URIs.
  EXPECT_FALSE(std::regex_search(rest, std::regex(R"(@import|url\((?!#|data:image/png;base64,))")));
  // Body order: glow 1, glow 2, the frame, then the script.
  auto g1 = page->find("glow glow-1\""), g2 = page->find("glow glow-2\""),
       frame = page->find("<div class=\"frame\""), script = page->find("<script>");
  // Comparing the find positions checks the document order of the first occurrence of each marker.
  EXPECT_LT(g1, g2);
  EXPECT_LT(g2, frame);
  EXPECT_LT(frame, script);
}

}  // namespace
}  // namespace tovrelunka
