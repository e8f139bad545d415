#pragma once
// The pull reader under the record layer: it holds the whole text and a
// position, and reads one JSON value at a time straight from the bytes. No
// tree is built; a value that nobody wants is still checked in full and then
// dropped.
//
// Reading functions return false once a failure has been recorded; only the
// first failure is kept. Its position is a byte offset; line and column are
// worked out from it only when the failure is reported.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "plenk_client/json.hpp"

namespace plenk_client::json_detail {

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // ---- position -------------------------------------------------------------
  bool at_end() const { return p_ == end_; }
  // The byte at the position; only when not at the end.
  char peek() const { return *p_; }
  const char* position() const { return p_; }
  // Past the byte at the position.
  void advance() { ++p_; }

  // JSON whitespace only: space, tab, line feed, carriage return.
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Skips whitespace to the first byte of a value; the end of the text there
  // fails.
  bool skip_ws_value() {
    skip_ws();
    return p_ != end_ || fail_eof();
  }
  // At a comma in a container that `close` ends: moves to the next element,
  // which a closing bracket cannot be (that is a trailing comma).
  bool after_comma(char close) {
    ++p_;
    if (!skip_ws_value()) return false;
    if (*p_ == close) return fail(p_, "trailing comma");
    return true;
  }

  // ---- failures (each returns false) ------------------------------------------
  bool fail(const char* at, std::string message);
  bool fail_eof();
  // At a value that is not of the wanted kind: checks the value's own syntax
  // when it is a scalar, then fails with "invalid type: <found>, expected
  // <expected>" at its start.
  bool fail_type(std::string_view expected);

  DecodeError take_error();

  // ---- values, each read from its first byte -------------------------------------
  // At '"': reads the string. `out` views the decoded text, which is the raw
  // bytes when there were no escapes and the reader's scratch buffer
  // otherwise (valid until the next string is read).
  bool read_str(std::string_view& out) {
    // The common case, kept small enough to inline: the closing quote found
    // with memchr, and nothing before it to decode or check.
    const char* const start = p_ + 1;
    const auto* quote =
        static_cast<const char*>(std::memchr(start, '"', static_cast<std::size_t>(end_ - start)));
    if (quote == nullptr || needs_a_closer_look(start, quote)) return read_str_in_full(out);
    out = std::string_view(start, static_cast<std::size_t>(quote - start));
    p_ = quote + 1;
    return true;
  }
  // At 't', 'f' or 'n': reads exactly the literal `word` ("true", "false",
  // "null").
  bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return fail_literal(word);
    p_ += word.size();
    return true;
  }
  // At '-' or a digit: reads an integer within [min, max]. A number with a
  // fraction or exponent fails as the wrong type, `expected` naming the
  // wanted one.
  bool read_integer(std::int64_t& out, std::int64_t min, std::int64_t max,
                    std::string_view expected);
  // Checks one value of any kind and nesting and moves past it.
  bool skip_value();

 private:
  // Whether a string's bytes hold a backslash, a control character or a
  // non-ASCII byte. One pass to the end without stopping early, which the
  // compiler turns into vector code, as this runs over every byte of every
  // string.
  static bool needs_a_closer_look(const char* begin, const char* end) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(begin);
    const auto n = static_cast<std::size_t>(end - begin);
    unsigned char found = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = bytes[i];
      found |= static_cast<unsigned char>((c == '\\') | (c < 0x20) | (c >= 0x80));
    }
    return found != 0;
  }

  bool read_str_in_full(std::string_view& out);
  bool fail_literal(std::string_view word);
  enum class Number { Integer, Float };
  bool scan_number(Number& kind);
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& value);
  bool check_utf8();
  bool describe(std::string_view& found);
  bool skip_key();

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* error_at_ = nullptr;
  std::string error_;
  std::string scratch_;
  std::string stack_;  // open containers while skipping
};

}  // namespace plenk_client::json_detail
