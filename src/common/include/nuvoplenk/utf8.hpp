#pragma once
// UTF-8 and white space, on ICU's macros and character properties: the one
// place the core decodes, checks and writes UTF-8. Well-formed means what
// Unicode says: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nuvoplenk::utf8 {

// What next() gives instead of a code point.
inline constexpr std::int32_t ILL_FORMED = -1;
// The text ends inside a character that was well-formed up to there.
inline constexpr std::int32_t CUT_SHORT = -2;

// The code point that starts at byte `i` of `text`, with `i` moved past it.
// For an ill-formed sequence, ILL_FORMED or CUT_SHORT, with `i` moved past
// its longest start that could have begun a character (at least one byte).
inline std::int32_t next(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  UChar32 c = 0;
  U8_NEXT(text.data(), i, text.size(), c);
  if (c < 0 && i == text.size() && U8_IS_LEAD(text[start])) return CUT_SHORT;
  return c < 0 ? ILL_FORMED : c;
}

inline bool is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (next(text, i) < 0) return false;
  }
  return true;
}

// The number of code points of well-formed `text`.
inline std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next(text, i);
  return n;
}

// Appends the code point `c` (a Unicode scalar value).
inline void append(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::size_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, c);
  out.append(bytes, n);
}

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// `text` without the White_Space characters at both ends. Ill-formed bytes
// are not white space and stay.
inline std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = 0;  // of the first and past the last other character
  bool found = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const std::int32_t c = next(text, i);
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) continue;
    if (!found) begin = at;
    found = true;
    end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace nuvoplenk::utf8
