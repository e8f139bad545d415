/*
 * Turns bytes into code points for parsing and code points back into URL text. Input is decoded to
 * scalar values; on the way out in_encode_set decides per character and set, and
 * append_percent_encoded writes it plain or as "%XX" bytes. percent_decode is the way back,
 * working on bytes, so its result need not be valid UTF-8.
 */
#include "url/text.hpp"

#include "nuvoplenk/utf8.hpp"

namespace plenk_client::url_detail {

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  // One replacement for each maximal ill-formed part, as decoders do.
  for (std::size_t i = 0; i < bytes.size();) {
    // next moves i itself, so the loop header has no step.
    const std::int32_t c = nuvoplenk::utf8::next(bytes, i);
    out.push_back(c < 0 ? REPLACEMENT : static_cast<char32_t>(c));
  }
  return out;
}

bool in_encode_set(char32_t c, EncodeSet set) {
  // Whatever lies outside 0x20 to 0x7E is in every set, so a character found outside a set is
  // printable ASCII and fits one char.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
             c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string bytes;
  nuvoplenk::utf8::append(bytes, c);
  // U+00E9 is the bytes C3 A9 and gives "%C3%A9".
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back('%');
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 0x0F]);
  }
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end stays. Decoded bytes are not read
    // again: "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      const int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace plenk_client::url_detail
