#pragma once
// Code point and percent-encoding helpers shared by the URL parser and the
// host parser.
#include <cstdint>
#include <string>
#include <string_view>

namespace plenk_client::url_detail {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes UTF-8, turning every ill-formed sequence into U+FFFD, so that the
// parser always works on scalar values whatever bytes it is given.
std::u32string decode_utf8(std::string_view bytes);

// The standard's percent-encode sets, each a superset of the one before it
// (apart from the special-query set, which only adds "'" to the query set).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c as UTF-8, each byte percent-encoded when c is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// "%XX" becomes the byte 0xXX; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
int hex_value(char32_t c);

}  // namespace plenk_client::url_detail
