// Writing request bodies and the stored secret.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

#include "plenk_client/json.hpp"

namespace plenk_client {
namespace {

TEST(Writer, StringEscaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& [in, out] : {
           Case{"", R"("")"},
           Case{"plain text", R"("plain text")"},
           Case{"say \"hi\"", R"("say \"hi\"")"},
           Case{"C:\\dir", R"("C:\\dir")"},
           Case{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
           // Other control characters as \u00xx in lower case; DEL is not one.
           Case{std::string("\0\x01\x0b\x1f\x7f", 5), R"("\u0000\u0001\u000b\u001f)"
                                                      "\x7f\""},
           // The slash and non-ASCII text stay as they are.
           Case{"a/b", R"("a/b")"},
           Case{"Zoë \xF0\x9F\x98\x80", "\"Zoë \xF0\x9F\x98\x80\""},
       }) {
    std::string written = "prefix:";
    append_json_string(written, in);
    EXPECT_EQ(written, "prefix:" + out);
  }
}

// Every character below 0x20, one by one: the five with a short form get it,
// the others \u00xx with lower-case hexadecimal digits.
TEST(Writer, EveryControlCharacterIsEscaped) {
  const std::map<char, std::string> short_forms = {
      {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\f', "\\f"}, {'\r', "\\r"}};
  for (int c = 0; c < 0x20; ++c) {
    SCOPED_TRACE(c);
    const auto it = short_forms.find(static_cast<char>(c));
    std::string expected;
    if (it != short_forms.end()) {
      expected = it->second;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      expected = buf;
    }
    std::string written;
    append_json_string(written, std::string(1, static_cast<char>(c)) + "x");
    EXPECT_EQ(written, "\"" + expected + "x\"");
  }
}

TEST(Writer, RequestBodies) {
  EXPECT_EQ(to_json(LoginRequest{"a@b.c", "p\"w", "Desk\\1", Platform::Windows}),
            R"({"email":"a@b.c","password":"p\"w","device_name":"Desk\\1","platform":"windows"})");
  EXPECT_EQ(to_json(RefreshRequest{"r\n1"}), R"({"refresh_token":"r\n1"})");
  EXPECT_EQ(to_json(ClockInRequest{"0b9e6a3c-1f2d-4e5f-8a9b-0c1d2e3f4a5b"}),
            R"({"request_id":"0b9e6a3c-1f2d-4e5f-8a9b-0c1d2e3f4a5b"})");
  EXPECT_EQ(to_json(TimeRange{-1000, 9223372036854775807}),
            R"({"from":-1000,"to":9223372036854775807})");
  EXPECT_EQ(to_json(TimeRange{std::numeric_limits<std::int64_t>::min(), 0}),
            R"({"from":-9223372036854775808,"to":0})");
  EXPECT_EQ(to_json(ActivityBlock{1700000400000, 420, 600}),
            R"({"block_at":1700000400000,"active_seconds":420,"tracked_seconds":600})");
}

TEST(Writer, PlatformTexts) {
  EXPECT_EQ(to_string(Platform::Ios), "ios");
  EXPECT_EQ(to_string(Platform::Android), "android");
  EXPECT_EQ(to_string(Platform::Macos), "macos");
  EXPECT_EQ(to_string(Platform::Windows), "windows");
  EXPECT_EQ(to_string(Platform::Linux), "linux");
}

TEST(Writer, StoredRoundTrips) {
  auto plain = stored_to_json(Stored{"tok"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, R"({"refresh_token":"tok"})");

  // Whatever the token holds, the reader gets the same token back.
  const std::string nasty("\"\\/\b\f\n\r\t\x01\x1f\x7f\0 é\xF0\x9F\x98\x80", 19);
  auto written = stored_to_json(Stored{nasty});
  ASSERT_TRUE(written);
  auto read = decode<Stored>(*written);
  ASSERT_TRUE(read) << to_string(read.error());
  EXPECT_EQ(read->refresh_token, nasty);
}

}  // namespace
}  // namespace plenk_client
