// The UTF-8 helper under the JSON reader, the URL parser and the device name:
// where a sequence ends, what counts as cut short, and trimming.
#include "nuvoplenk/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace utf8 = nuvoplenk::utf8;

struct Step {
  std::int32_t c;
  std::size_t end;
};

std::vector<Step> steps(std::string_view text) {
  std::vector<Step> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = utf8::next(text, i);
    out.push_back({c, i});
  }
  return out;
}

bool operator==(const Step& a, const Step& b) { return a.c == b.c && a.end == b.end; }

TEST(Utf8, NextStopsAfterTheLongestPossibleStart) {
  constexpr auto BAD = utf8::ILL_FORMED;
  constexpr auto CUT = utf8::CUT_SHORT;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Step> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"ascii and two bytes", "a\xC3\xA9", {{'a', 1}, {0xE9, 3}}},
           {"four bytes", "\xF0\x9F\x98\x80", {{0x1F600, 4}}},
           {"overlong", "\xC0\xAF", {{BAD, 1}, {BAD, 2}}},
           {"surrogate", "\xED\xA0\x80", {{BAD, 1}, {BAD, 2}, {BAD, 3}}},
           {"above U+10FFFF", "\xF4\x90\x80\x80", {{BAD, 1}, {BAD, 2}, {BAD, 3}, {BAD, 4}}},
           {"lone trail byte at the end", "a\x80", {{'a', 1}, {BAD, 2}}},
           {"bad second byte", "\xE2\x28x", {{BAD, 1}, {'(', 2}, {'x', 3}}},
           {"cut short after the lead", "a\xE2", {{'a', 1}, {CUT, 2}}},
           {"cut short after a trail byte", "\xF0\x9F\x98", {{CUT, 3}}},
           {"broken before the end", "\xF0\x9F\x98x", {{BAD, 3}, {'x', 4}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steps(c.text), c.expected);
    bool valid = true;
    for (const Step& s : c.expected) valid = valid && s.c >= 0;
    EXPECT_EQ(utf8::is_valid(c.text), valid);
  }
}

TEST(Utf8, AppendWritesEveryLength) {
  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}) utf8::append(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8::length(out), 4u);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {" \t\n box \r\n", "box"},
           {"\xE3\x80\x80"
            "box\xC2\x85\xC2\xA0",
            "box"},  // U+3000, U+0085, U+00A0
           {"a b", "a b"},
           {" \n\t ", ""},
           {"", ""},
           {"\xE2\x80\x8B"
            "box",
            "\xE2\x80\x8B"
            "box"},             // U+200B is no White_Space
           {" \xFF ", "\xFF"},  // ill-formed bytes stay
       }) {
    EXPECT_EQ(utf8::trim_white_space(c.text), c.expected) << c.text;
  }
}

// As the sign-in form trims the e-mail address.
TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  using utf8::trim_white_space;
  EXPECT_EQ(trim_white_space(" \t\n ann@example.com \r\n"), "ann@example.com");
  // NO-BREAK SPACE, IDEOGRAPHIC SPACE, LINE SEPARATOR, NEXT LINE.
  EXPECT_EQ(trim_white_space("\u00A0\u3000a b\u2028\u0085"), "a b");
  EXPECT_EQ(trim_white_space("\u00A0 \u3000"), "");
  // ZERO WIDTH SPACE is not White_Space; invalid UTF-8 stays.
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
}

}  // namespace
