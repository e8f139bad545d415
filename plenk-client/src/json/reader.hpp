#pragma once
// The pull reader under the record layer: it holds the whole text, and reads
// one JSON value at a time straight from the bytes. No tree is built; a value
// that nobody wants is still checked in full and then dropped.
//
// The position is not kept in the reader: every reading function takes the
// position of its value and returns the position just past it, or nullptr
// once a failure has been recorded. Held in the callers' locals, the position
// stays in a register through the hot loops; a member would be reloaded from
// memory after every write into a string, which the compiler must assume may
// alias it.
//
// Only the first failure is kept. Its position is a byte offset; line and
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

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PLENK_DIGITS16 1

// How many of the 16 bytes at `p` are digits before the first other byte (0
// to 16), found at once: the position after a number then waits for one load
// instead of a chain of them.
PLENK_HOT unsigned leading_digits(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed compares: bytes from 0x80 up are negative, so no digits.
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  // The upper half of the complement is all ones, so the count stops at 16.
  return static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(digit))));
}

// The value of the first `n` (1 to 8) bytes at `p`, all digits. A
// little-endian load puts the first character in the lowest byte; the digits
// are shifted to the top, so that the bytes below count as leading zeros
// (borrows from the bytes after them only run upwards, out of the word), and
// reduced in pairs, quads and the whole.
PLENK_HOT std::uint64_t digits_value(const char* p, unsigned n) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  std::uint64_t x = (v - 0x3030303030303030ULL) << (8 * (8 - n));
  x = (x * 10) + (x >> 8);
  x = (((x & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return x;
}
#endif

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
  explicit Reader(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

  const char* end() const { return end_; }

  // JSON whitespace only: space, tab, line feed, carriage return.
  PLENK_HOT const char* skip_ws(const char* p) const {
    while (p != end_ && static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
      ++p;
    return p;
  }

  // Skips whitespace to the first byte of a value; end of input there fails.
  PLENK_HOT const char* skip_ws_value(const char* p) {
    if (p != end_ && static_cast<unsigned char>(*p) > ' ') [[likely]]
      return p;
    p = skip_ws(p);
    return p != end_ ? p : fail_eof();
  }

  // Past a comma in a container that `close` ends: the next value, which a
  // closing bracket cannot be (that is a trailing comma).
  PLENK_HOT const char* after_comma(const char* p, char close) {
    p = skip_ws_value(p + 1);
    if (p != nullptr && *p == close) [[unlikely]]
      return fail(p, "trailing comma");
    return p;
  }

  // ---- failures (each returns nullptr) --------------------------------------
  const char* fail(const char* at, std::string message);
  const char* fail_eof() { return fail(end_, "unexpected end of input"); }
  // At a value that is not of the wanted kind: checks the value's own syntax
  // when it is a scalar, then fails with "invalid type: <found>, expected
  // <expected>" at its start.
  const char* fail_type(const char* p, std::string_view expected);

  DecodeError take_error();

  // ---- values ---------------------------------------------------------------
  // At '"': when the string is exactly `key` (no escapes), the position past
  // it; nullptr otherwise (no failure: the key is then read in full).
  PLENK_HOT const char* take_raw_key(const char* p, std::string_view key) const {
    if (static_cast<std::size_t>(end_ - p) > key.size() + 1 && p[key.size() + 1] == '"' &&
        std::memcmp(p + 1, key.data(), key.size()) == 0)
      return p + key.size() + 2;
    return nullptr;
  }

  // At '"': reads the string. `out` views the decoded text, which is the raw
  // bytes when there were no escapes and the reader's scratch buffer
  // otherwise (valid until the next string is read).
  PLENK_HOT const char* read_str(const char* p, std::string_view& out) {
    // The common case: no escapes and no non-ASCII bytes before the quote.
    const char* const start = p + 1;
    const char* q = find_special(start, end_);
    if (q != end_ && *q == '"') [[likely]] {
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      return q + 1;
    }
    return read_str_slow(p, out);
  }

  // At 't', 'f' or 'n': reads exactly the literal `word` ("true", "false",
  // "null").
  PLENK_HOT const char* read_literal(const char* p, std::string_view word) {
    if (static_cast<std::size_t>(end_ - p) >= word.size() &&
        std::memcmp(p, word.data(), word.size()) == 0) [[likely]]
      return p + word.size();
    return read_literal_slow(p, word);
  }

  // At '-' or a digit: reads an integer within [min, max]. A number with a
  // fraction or exponent fails as the wrong type, `expected` naming the
  // wanted one.
  PLENK_HOT const char* read_integer(const char* p, std::int64_t& out, std::int64_t min,
                                     std::int64_t max, std::string_view expected) {
#if defined(PLENK_DIGITS16)
    // The common case: up to 15 digits, no sign, with room for the load.
    if (end_ - p >= 16 && *p != '-') {
      static constexpr std::uint64_t kPow10[] = {1,     10,     100,     1000,
                                                 10000, 100000, 1000000, 10000000};
      const unsigned n = leading_digits(p);
      const char* const q = p + n;  // before the end, as n < 16
      if (n - 1 < 15 && (*p != '0' || n == 1) && *q != '.' && *q != 'e' && *q != 'E') {
        const std::uint64_t v =
            n <= 8 ? digits_value(p, n)
                   : digits_value(p, 8) * kPow10[n - 8] + digits_value(p + 8, n - 8);
        if (static_cast<std::int64_t>(v) <= max) {
          out = static_cast<std::int64_t>(v);
          return q;
        }
      }
    }
#endif
    // Near the end of the text, or negative: digit by digit. Up to 18 digits
    // cannot overflow; anything longer, and every fault, takes the careful
    // path.
    const char* q = p;
    const bool negative = *q == '-';
    if (negative) ++q;
    const char* const digits = q;
    std::uint64_t magnitude = 0;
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
        return q;
      }
    }
    return read_integer_slow(p, out, min, max, expected);
  }

  // Checks one value of any kind and nesting and moves past it.
  const char* skip_value(const char* p);

 private:
  enum class Number { Integer, Float };
  const char* scan_number(const char* p, Number& kind);
  const char* read_str_slow(const char* p, std::string_view& out);
  const char* read_literal_slow(const char* p, std::string_view word);
  const char* read_integer_slow(const char* p, std::int64_t& out, std::int64_t min,
                                std::int64_t max, std::string_view expected);
  const char* read_escape(const char* p, std::string& out);
  const char* check_utf8(const char* p);
  const char* describe(const char* p, std::string_view& found);

  const char* begin_;
  const char* end_;
  const char* error_at_ = nullptr;
  std::string error_;
  std::string scratch_;
  std::string stack_;  // open containers while skipping
};

}  // namespace plenk_client::json_detail
