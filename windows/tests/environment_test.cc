/*
 * Checks that environment_variable returns a value as UTF-8 text, keeps an empty value apart from
 * an unset one, and returns nullopt for a UTF-16 value that is not valid Unicode.
 */
#include "environment.h"

#include <gtest/gtest.h>

#include "win_test_helpers.h"

namespace tovrelunka {
namespace {

TEST(Environment, ValuesAreReadAsUtf8) {
  const std::optional<std::string> cases[] = {"C:\\Users\\ana", "",
                                              "C:\\Users\\Zo\xC3\xAB \xE2\x9C\x93", std::nullopt};
  for (const auto& value : cases) {
    testing::ScopedEnv env("TOVRELUNKA_TEST_VALUE", value);
    EXPECT_EQ(environment_variable("TOVRELUNKA_TEST_VALUE"), value) << value.value_or("(unset)");
  }
  // A value longer than a first guess at its size.
  const std::string long_value(5000, 'x');
  testing::ScopedEnv env("TOVRELUNKA_TEST_VALUE", long_value);
  EXPECT_EQ(environment_variable("TOVRELUNKA_TEST_VALUE"), long_value);
}

TEST(Environment, ValueThatIsNotUnicodeCountsAsUnset) {
  // 0xD800 is a high surrogate with no low surrogate after it, so the wide value has no UTF-8
  // form; the last call removes the variable.
  const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
  ::SetEnvironmentVariableW(L"TOVRELUNKA_TEST_VALUE", lone_surrogate);
  EXPECT_EQ(environment_variable("TOVRELUNKA_TEST_VALUE"), std::nullopt);
  ::SetEnvironmentVariableW(L"TOVRELUNKA_TEST_VALUE", nullptr);
}

}  // namespace
}  // namespace tovrelunka
