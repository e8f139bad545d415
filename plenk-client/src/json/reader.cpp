#include "json/reader.hpp"

#include <limits>
#include <utility>

#include "nuvoplenk/utf8.hpp"

namespace plenk_client::json_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
std::uint64_t digit_value(char c) { return static_cast<std::uint64_t>(c - '0'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_high_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The first byte from `p` on that a string cannot take as it is: the closing
// quote, a backslash, a control character or a non-ASCII byte; `end` when
// there is none.
const char* find_special(const char* p, const char* end) {
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return p;
}

// The literal that starts with `c` ('t', 'f' or 'n').
std::string_view literal_of(char c) {
  if (c == 't') return "true";
  if (c == 'f') return "false";
  return "null";
}

}  // namespace

bool Reader::fail_eof() { return fail(end_, "unexpected end of input"); }

bool Reader::fail(const char* at, std::string message) {
  if (error_at_ == nullptr) {
    error_at_ = at;
    error_ = std::move(message);
  }
  return false;
}

DecodeError Reader::take_error() {
  DecodeError e;
  e.message = std::move(error_);
  const char* at = error_at_ != nullptr ? error_at_ : end_;
  // Lines end at line feeds; columns count characters (UTF-8 lead bytes),
  // both from 1.
  std::size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q != at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  std::size_t column = 1;
  for (const char* q = line_start; q != at; ++q)
    if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) ++column;
  e.line = line;
  e.column = column;
  return e;
}

// The kind of the value at the position, after checking its syntax when it
// is a scalar (and moving past it).
bool Reader::describe(std::string_view& found) {
  const char c = *p_;
  if (c == '{') {
    found = "object";
    return true;
  }
  if (c == '[') {
    found = "array";
    return true;
  }
  if (c == '"') {
    found = "string";
    std::string_view ignored;
    return read_str(ignored);
  }
  if (c == 't' || c == 'f' || c == 'n') {
    found = c == 'n' ? "null" : "boolean";
    return read_literal(literal_of(c));
  }
  if (c == '-' || is_digit(c)) {
    Number kind{};
    if (!scan_number(kind)) return false;
    found = kind == Number::Integer ? "integer" : "floating-point number";
    return true;
  }
  return fail(p_, "expected a value");
}

// Values found are described by kind only: a record's text can be a secret
// (the stored refresh token), and messages travel as far as the sign-in form.
bool Reader::fail_type(std::string_view expected) {
  const char* const at = p_;
  std::string_view found;
  if (!describe(found)) return false;
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(at, std::move(message));
}

bool Reader::read_str_in_full(std::string_view& out) {
  const char* const start = ++p_;  // past the opening quote
  bool decoded = false;            // whether the text is in scratch_
  for (;;) {
    const char* const run = p_;
    p_ = find_special(p_, end_);
    if (decoded) scratch_.append(run, p_);
    if (p_ == end_) return fail_eof();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = decoded ? std::string_view(scratch_)
                    : std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!decoded) {
        scratch_.assign(start, p_);
        decoded = true;
      }
      if (!read_escape(scratch_)) return false;
    } else if (c < 0x20) {
      return fail(p_, "control character in string");
    } else {
      const char* const from = p_;
      if (!check_utf8()) return false;
      if (decoded) scratch_.append(from, p_);
    }
  }
}

// At a backslash: decodes one escape (a surrogate pair as one) into `out`.
bool Reader::read_escape(std::string& out) {
  const char* const at = p_;
  ++p_;
  if (p_ == end_) return fail_eof();
  const char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out.push_back(c);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return fail(at, "invalid escape");
  }
  std::uint32_t cp = 0;
  if (!read_hex4(cp)) return false;
  if (is_low_surrogate(cp)) return fail(at, "lone surrogate in \\u escape");
  if (is_high_surrogate(cp)) {
    const auto left = end_ - p_;
    if (left < 2 || p_[0] != '\\' || p_[1] != 'u') {
      // A text that ends where the low half would begin ends too soon.
      if (left == 0 || (left == 1 && *p_ == '\\')) return fail_eof();
      return fail(at, "lone surrogate in \\u escape");
    }
    p_ += 2;
    std::uint32_t low = 0;
    if (!read_hex4(low)) return false;
    if (!is_low_surrogate(low)) return fail(at, "lone surrogate in \\u escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  nuvoplenk::utf8::append(out, cp);
  return true;
}

// Four hex digits.
bool Reader::read_hex4(std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return fail_eof();
    const int h = hex_value(*p_);
    if (h < 0) return fail(p_, "invalid \\u escape");
    value = value << 4 | static_cast<std::uint32_t>(h);
  }
  return true;
}

// At a byte from 0x80 up: checks one well-formed UTF-8 sequence and moves
// past it.
bool Reader::check_utf8() {
  const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
  std::size_t length = 0;
  const std::int32_t c = nuvoplenk::utf8::next(rest, length);
  if (c == nuvoplenk::utf8::CUT_SHORT) return fail_eof();
  if (c < 0) return fail(p_, "invalid UTF-8 in string");
  p_ += length;
  return true;
}

// Where `word` and the text part: the end of the text, or the literal's start.
bool Reader::fail_literal(std::string_view word) {
  const char* const start = p_;
  for (const char c : word) {
    if (p_ == end_) return fail_eof();
    if (*p_ != c) return fail(start, "invalid literal");
    ++p_;
  }
  return fail(start, "invalid literal");  // not reached: the caller saw a difference
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool Reader::scan_number(Number& kind) {
  const auto digits = [this] {
    while (p_ != end_ && is_digit(*p_)) ++p_;
  };
  kind = Number::Integer;
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail_eof();
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && is_digit(*p_)) return fail(p_, "invalid number: leading zero");
  } else if (is_digit(*p_)) {
    digits();
  } else {
    return fail(p_, "invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    kind = Number::Float;
    ++p_;
    if (p_ == end_) return fail_eof();
    if (!is_digit(*p_)) return fail(p_, "invalid number");
    digits();
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    kind = Number::Float;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_eof();
    if (!is_digit(*p_)) return fail(p_, "invalid number");
    digits();
  }
  return true;
}

bool Reader::read_integer(std::int64_t& out, std::int64_t min, std::int64_t max,
                          std::string_view expected) {
  const char* const start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return fail_eof();
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (*p_ == '0') {
    ++p_;
  } else if (is_digit(*p_)) {
    // Nineteen digits always fit; only the ones after them are checked.
    constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint64_t>::max();
    const char* const fits = end_ - p_ > 19 ? p_ + 19 : end_;
    for (; p_ != fits && is_digit(*p_); ++p_) magnitude = magnitude * 10 + digit_value(*p_);
    for (; p_ != end_ && is_digit(*p_); ++p_) {
      const std::uint64_t d = digit_value(*p_);
      if (magnitude > LIMIT / 10 || magnitude * 10 > LIMIT - d) {
        overflow = true;
      } else {
        magnitude = magnitude * 10 + d;
      }
    }
  } else {
    return fail(p_, "invalid number");
  }
  if (p_ != end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
    // Not a plain integer: let the full number scan name the fault, or fail
    // as the wrong type when it is a well-formed floating-point number.
    p_ = start;
    return fail_type(expected);
  }
  const auto max_magnitude =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  if (overflow || magnitude > max_magnitude) {
    std::string message = "integer out of range, expected ";
    message += expected;
    return fail(start, std::move(message));
  }
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// In an object, before a key: the key and its colon.
bool Reader::skip_key() {
  if (!skip_ws_value()) return false;
  if (*p_ != '"') return fail(p_, "expected a string key");
  std::string_view ignored;
  if (!read_str(ignored) || !skip_ws_value()) return false;
  if (*p_ != ':') return fail(p_, "expected `:`");
  ++p_;
  return true;
}

// Iterative, so that no nesting depth in an unknown value can exhaust the
// stack; the open containers are kept as bytes in `stack_`.
bool Reader::skip_value() {
  stack_.clear();
  for (;;) {
    // At a value.
    if (!skip_ws_value()) return false;
    const char c = *p_;
    if (c == '{' || c == '[') {
      ++p_;
      if (!skip_ws_value()) return false;
      if (*p_ == (c == '{' ? '}' : ']')) {
        ++p_;
      } else {
        stack_.push_back(c);
        if (c == '{' && !skip_key()) return false;
        continue;  // to the first element
      }
    } else if (c == '"') {
      std::string_view ignored;
      if (!read_str(ignored)) return false;
    } else if (c == '-' || is_digit(c)) {
      Number kind{};
      if (!scan_number(kind)) return false;
    } else if (c == 't' || c == 'f' || c == 'n') {
      if (!read_literal(literal_of(c))) return false;
    } else {
      return fail(p_, "expected a value");
    }

    // After a value: close containers until one wants another element.
    for (;;) {
      if (stack_.empty()) return true;
      if (!skip_ws_value()) return false;
      const char open = stack_.back();
      const char close = open == '{' ? '}' : ']';
      if (*p_ == close) {
        ++p_;
        stack_.pop_back();
        continue;
      }
      if (*p_ != ',') return fail(p_, open == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      if (!after_comma(close)) return false;
      if (open == '{' && !skip_key()) return false;
      break;  // to the next element
    }
  }
}

}  // namespace plenk_client::json_detail
