#pragma once
// The pull reader under the record layer: it holds the whole text and a
// position, and reads one JSON value at a time straight from the bytes. No
// tree is built; a value that nobody wants is still checked in full and then
// dropped.
//
// Failures are kept in the reader (the first one wins) and every reading
// function returns false once one has happened, so the hot paths stay free of
// result objects. The position of a failure is a byte offset; line and
// column are worked out from it only when the failure is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "plenk_client/json.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define PLENK_HOT inline __attribute__((always_inline))
#else
#define PLENK_HOT inline
#endif

namespace plenk_client::json_detail {

// The leading digits of the eight bytes at `p`: how many there are (0 to 8)
// in `n`, and their value. A little-endian load puts the first character in
// the lowest byte; the digits are shifted to the top, so that the bytes
// below count as leading zeros, and reduced in pairs, quads and the whole.
PLENK_HOT std::uint64_t digit_prefix(const char* p, unsigned& n) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  // A byte is no digit when it is below '0' (subtracting sets its top bit)
  // or above '9' (adding 0x46 does). Carries and borrows only run towards
  // later bytes, so the first non-digit is found exactly.
  const std::uint64_t non_digit =
      ((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL;
  n = non_digit == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(non_digit)) / 8;
  if (n == 0) return 0;
  std::uint64_t x = (v - 0x3030303030303030ULL) << (8 * (8 - n));
  x = (x * 10) + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return x;
}

// The first byte from `p` on that a string cannot take as it is: the closing
// quote, a backslash, a control character or a non-ASCII byte; `end` when
// there is none.
PLENK_HOT const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed compare: below 0x20 catches control characters and, as negative
  // numbers, every byte from 0x80 up.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++p;
  }
  return p;
}

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // ---- position -----------------------------------------------------------
  bool at_end() const { return p_ == end_; }
  char peek() const { return *p_; }
  const char* pos() const { return p_; }
  void advance() { ++p_; }

  // JSON whitespace only: space, tab, line feed, carriage return.
  PLENK_HOT void skip_ws() {
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  // Skips whitespace and fails with end of input when nothing follows.
  PLENK_HOT bool skip_ws_value() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') [[likely]]
      return true;
    skip_ws();
    return p_ != end_ || fail_eof();
  }

  // ---- failures -----------------------------------------------------------
  bool fail(const char* at, std::string message);
  bool fail_eof() { return fail(end_, "unexpected end of input"); }
  // At a value that is not of the wanted kind: checks the value's own syntax
  // when it is a scalar, then fails with "invalid type: <found>, expected
  // <expected>" at its start.
  bool fail_type(std::string_view expected);
  // After a comma: a closing bracket here is a trailing comma.
  PLENK_HOT bool fail_separator(char close) {
    if (p_ != end_ && *p_ != close) [[likely]]
      return true;
    return p_ == end_ ? fail_eof() : fail(p_, "trailing comma");
  }

  // At '"': when the string is exactly `key` (no escapes), moves past it.
  PLENK_HOT bool take_raw_key(std::string_view key) {
    if (static_cast<std::size_t>(end_ - p_) > key.size() + 1 && p_[key.size() + 1] == '"' &&
        std::memcmp(p_ + 1, key.data(), key.size()) == 0) {
      p_ += key.size() + 2;
      return true;
    }
    return false;
  }

  DecodeError take_error();

  // ---- values -------------------------------------------------------------
  // At '"': reads the string. `out` views the decoded text, which is the raw
  // bytes when there were no escapes and the reader's scratch buffer
  // otherwise (valid until the next string is read).
  PLENK_HOT bool read_str(std::string_view& out) {
    // The common case: no escapes and no non-ASCII bytes before the quote.
    const char* const start = p_ + 1;
    const char* q = find_special(start, end_);
    if (q != end_ && *q == '"') [[likely]] {
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return true;
    }
    return read_str_slow(out);
  }
  // At 't', 'f' or 'n': reads exactly the literal `word` ("true", "false",
  // "null").
  PLENK_HOT bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
        std::memcmp(p_, word.data(), word.size()) == 0) [[likely]] {
      p_ += word.size();
      return true;
    }
    return read_literal_slow(word);
  }
  // At '-' or a digit: reads an integer within [min, max]. A number with a
  // fraction or exponent fails as the wrong type, `expected` naming the
  // wanted one.
  PLENK_HOT bool read_integer(std::int64_t& out, std::int64_t min, std::int64_t max,
                              std::string_view expected) {
    // Up to 18 digits cannot overflow; anything longer, and every fault,
    // takes the careful path.
    const char* q = p_;
    const bool negative = *q == '-';
    if (negative) ++q;
    const char* const digits = q;
    std::uint64_t magnitude = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Instants have 13 digits: two steps of up to eight take them.
    if (end_ - q >= 16) {
      static constexpr std::uint64_t kPow10[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};
      unsigned n = 0;
      magnitude = digit_prefix(q, n);
      q += n;
      if (n == 8) {
        const std::uint64_t more = digit_prefix(q, n);
        magnitude = magnitude * kPow10[n] + more;
        q += n;
      }
    }
#endif
    while (q != end_ && static_cast<unsigned char>(*q - '0') < 10) {
      magnitude = magnitude * 10 + static_cast<unsigned char>(*q - '0');
      ++q;
    }
    const auto count = q - digits;
    const bool plain = count > 0 && count <= 18 && (*digits != '0' || count == 1) &&
                       (q == end_ || (*q != '.' && *q != 'e' && *q != 'E'));
    if (plain) [[likely]] {
      const auto v =
          negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
      if (v >= min && v <= max) {
        out = v;
        p_ = q;
        return true;
      }
    }
    return read_integer_slow(out, min, max, expected);
  }
  // Checks one value of any kind and nesting and moves past it.
  bool skip_value();

 private:
  enum class Number { Integer, Float };
  bool scan_number(Number& kind);
  bool read_str_slow(std::string_view& out);
  bool read_literal_slow(std::string_view word);
  bool read_integer_slow(std::int64_t& out, std::int64_t min, std::int64_t max,
                         std::string_view expected);
  bool read_escape(std::string& out);
  bool check_utf8();
  std::string_view describe_at_current(bool& ok);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* error_at_ = nullptr;
  std::string error_;
  std::string scratch_;
  std::string stack_;  // open containers while skipping
};

}  // namespace plenk_client::json_detail
