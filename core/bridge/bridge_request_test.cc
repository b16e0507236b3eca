/*
 * Checks parse_bridge_request against a table of texts paired with the exact rejection text, or
 * none for acceptance. It also checks that "id" is kept when given and absent otherwise. Finally
 * it probes the size and nesting bounds at their limit and one past it, plus a document as deep as
 * the size bound allows.
 */
#include "bridge_request.h"

#include <gtest/gtest.h>

namespace tovrelunka {
namespace {

using nlohmann::json;

TEST(BridgeRequest, ParsesStrictly) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Every expected error is built on this prefix, matching the one reject adds.
  const std::string p = "invalid bridge request: ";
  // Accepted entries include surrounding whitespace, any member order, and an id of exactly
  // 2^53-1. Rejected entries include trailing text, trailing commas, NaN, comments and a non-UTF-8
  // byte, all reported as invalid JSON.
  const std::vector<Case> cases = {
      {R"({"key":"plugin:app|version","args":{}})", ""},
      {R"( {"args":{"path":"https://a.example/"},"key":"plugin:shell|open","id":7} )", ""},
      {R"({"key":"k","args":{},"id":9007199254740991})", ""},
      {"", p + "not valid JSON"},
      {"{", p + "not valid JSON"},
      {R"({"key":"k","args":{}} x)", p + "not valid JSON"},
      {R"({"key":"k","args":{},})", p + "not valid JSON"},
      {R"({"key":"k","args":{"a":NaN}})", p + "not valid JSON"},
      {R"({"key":"k","args":{}} // note)", p + "not valid JSON"},
      {"{\"key\":\"k\xff\",\"args\":{}}", p + "not valid JSON"},
      {"[]", p + "not a JSON object"},
      {R"("plugin:app|version")", p + "not a JSON object"},
      {"null", p + "not a JSON object"},
      {R"({"args":{}})", p + "missing \"key\""},
      {R"({"key":"k"})", p + "missing \"args\""},
      {R"({"key":5,"args":{}})", p + "\"key\" must be a string"},
      {R"({"key":"","args":{}})", p + "\"key\" must be 1 to 256 bytes"},
      {R"({"key":")" + std::string(257, 'k') + R"(","args":{}})",
       p + "\"key\" must be 1 to 256 bytes"},
      {R"({"key":"k","args":[]})", p + "\"args\" must be an object"},
      {R"({"key":"k","args":null})", p + "\"args\" must be an object"},
      {R"({"key":"k","args":{},"id":-1})", p + "\"id\" must be a whole number from 0 to 2^53-1"},
      {R"({"key":"k","args":{},"id":1.5})", p + "\"id\" must be a whole number from 0 to 2^53-1"},
      {R"({"key":"k","args":{},"id":9007199254740992})",
       p + "\"id\" must be a whole number from 0 to 2^53-1"},
      {R"({"key":"k","args":{},"extra":1})", p + "unexpected member"},
      {R"({"key":"a","key":"b","args":{}})", p + "a member appears twice"},
      {R"({"key":"k","args":{"x":{"y":1,"y":2}}})", p + "a member appears twice"},
      // The same name in sibling objects is no duplicate.
      {R"({"key":"k","args":{"a":{"y":1},"b":{"y":2},"c":[{"y":1},{"y":1}]}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto request = parse_bridge_request(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(request) << request.error().text;
      // An accepted request must carry the same key and args as a plain parse of the same text.
      EXPECT_EQ(json::parse(c.text)["key"], request->key);
      EXPECT_EQ(json::parse(c.text)["args"], request->args);
    } else {
      // ASSERT stops this case before error() is read on a result that might hold a value.
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().text, c.error);
    }
  }
}

TEST(BridgeRequest, KeepsTheId) {
  auto with = parse_bridge_request(R"({"key":"k","args":{},"id":42})");
  auto without = parse_bridge_request(R"({"key":"k","args":{}})");
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->id, 42u);
  EXPECT_FALSE(without->id);
}

// Requests at and over the bounds on size and nesting.
TEST(BridgeRequest, Bounds) {
  auto padded = [](std::size_t total) {
    std::string head = R"({"key":"k","args":{"pad":")";
    std::string tail = R"("}})";
    // The filler length is whatever is left after head and tail, so the result is exactly `total`
    // bytes. For example, padded(65536) is accepted and padded(65537) is rejected before parsing.
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_TRUE(parse_bridge_request(padded(MAX_BRIDGE_REQUEST_BYTES)));
  auto over = parse_bridge_request(padded(MAX_BRIDGE_REQUEST_BYTES + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "invalid bridge request: larger than 65536 bytes");

  // The request object counts as one level, "args" as the second.
  auto nested = [](std::size_t levels) {
    std::string open, close;
    // The request object and "args" are levels 1 and 2. The loop adds levels-2 more containers,
    // alternating arrays on odd i and objects on even i. nested(32) therefore reaches depth 32 and
    // is accepted, and nested(33) reaches 33 and is rejected.
    for (std::size_t i = 2; i < levels; ++i) {
      open += i % 2 ? "[" : "{\"a\":";
      close = (i % 2 ? "]" : "}") + close;
    }
    return R"({"key":"k","args":{"v":)" + open + "1" + close + "}}";
  };
  EXPECT_TRUE(parse_bridge_request(nested(MAX_BRIDGE_NESTING)));
  auto deep = parse_bridge_request(nested(MAX_BRIDGE_NESTING + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text, "invalid bridge request: nested deeper than 32 levels");
  // As deep as the size bound allows: rejected without exhausting the stack.
  std::string deepest =
      R"({"key":"k","args":{"v":)" + std::string(32000, '[') + std::string(32000, ']') + "}}";
  ASSERT_LE(deepest.size(), MAX_BRIDGE_REQUEST_BYTES);
  EXPECT_FALSE(parse_bridge_request(deepest));
}

}  // namespace
}  // namespace tovrelunka
