#include "json/reader.hpp"

#include <cstring>
#include <limits>
#include <utility>

namespace plenk_client::json_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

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
  const char* at = error_at_ != nullptr ? error_at_ : p_;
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

std::string_view Reader::describe_at_current(bool& ok) {
  ok = true;
  const char c = *p_;
  if (c == '{') return "object";
  if (c == '[') return "array";
  if (c == '"') {
    std::string_view ignored;
    ok = read_str(ignored);
    return "string";
  }
  if (c == 't') {
    ok = read_literal("true");
    return "boolean";
  }
  if (c == 'f') {
    ok = read_literal("false");
    return "boolean";
  }
  if (c == 'n') {
    ok = read_literal("null");
    return "null";
  }
  if (c == '-' || is_digit(c)) {
    Number kind{};
    ok = scan_number(kind);
    return kind == Number::Integer ? "integer" : "floating-point number";
  }
  ok = fail(p_, "expected a value");
  return {};
}

// Values found are described by kind only: a record's text can be a secret
// (the stored refresh token), and messages travel as far as the sign-in form.
bool Reader::fail_type(std::string_view expected) {
  const char* start = p_;
  bool ok = false;
  const std::string_view found = describe_at_current(ok);
  if (!ok) return false;
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(start, std::move(message));
}

bool Reader::read_str_slow(std::string_view& out) {
  ++p_;  // the opening quote
  const char* const start = p_;
  bool decoded = false;
  for (;;) {
    const char* run = p_;
    p_ = find_special(p_, end_);
    if (decoded) scratch_.append(run, p_);
    if (p_ == end_) return fail_eof();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = decoded ? std::string_view(scratch_) : std::string_view(start, p_ - start);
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
      const char* seq = p_;
      if (!check_utf8()) return false;
      if (decoded) scratch_.append(seq, p_);
    }
  }
}

// At a backslash: decodes one escape (a surrogate pair as one) into `out`.
bool Reader::read_escape(std::string& out) {
  const char* const at = p_;
  ++p_;
  if (p_ == end_) return fail_eof();
  char c = *p_++;
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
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
  auto hex4 = [this](std::uint32_t& v) {
    if (end_ - p_ < 4) {
      for (const char* q = p_; q != end_; ++q)
        if (hex_value(*q) < 0) return fail(q, "invalid \\u escape");
      return fail_eof();
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return fail(p_ + i, "invalid \\u escape");
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "lone surrogate in \\u escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
      if (end_ - p_ < 2 && (p_ == end_ || *p_ == '\\')) return fail_eof();
      return fail(at, "lone surrogate in \\u escape");
    }
    p_ += 2;
    std::uint32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(at, "lone surrogate in \\u escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return true;
}

// At a byte from 0x80 up: checks one well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF) and moves past it.
bool Reader::check_utf8() {
  const auto* s = reinterpret_cast<const unsigned char*>(p_);
  const auto avail = static_cast<std::size_t>(end_ - p_);
  const unsigned char b0 = s[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return fail(p_, "invalid UTF-8 in string");
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= avail) return fail_eof();
    const unsigned char b = s[i];
    const bool good = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!good) return fail(p_, "invalid UTF-8 in string");
  }
  p_ += len;
  return true;
}

bool Reader::read_literal_slow(std::string_view word) {
  const char* const start = p_;
  for (const char c : word) {
    if (p_ == end_) return fail_eof();
    if (*p_ != c) return fail(start, "invalid literal");
    ++p_;
  }
  return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool Reader::scan_number(Number& kind) {
  kind = Number::Integer;
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail_eof();
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && is_digit(*p_)) return fail(p_, "invalid number: leading zero");
  } else if (is_digit(*p_)) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    unsigned n = 8;
    while (n == 8 && end_ - p_ >= 8) {
      (void)digit_prefix(p_, n);
      p_ += n;
    }
#endif
    while (p_ != end_ && is_digit(*p_)) ++p_;
  } else {
    return fail(p_, "invalid number");
  }
  if (p_ != end_ && *p_ == '.') {
    kind = Number::Float;
    ++p_;
    if (p_ == end_) return fail_eof();
    if (!is_digit(*p_)) return fail(p_, "invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    kind = Number::Float;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail_eof();
    if (!is_digit(*p_)) return fail(p_, "invalid number");
    while (p_ != end_ && is_digit(*p_)) ++p_;
  }
  return true;
}

bool Reader::read_integer_slow(std::int64_t& out, std::int64_t min, std::int64_t max,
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
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 10;
    while (p_ != end_ && is_digit(*p_)) {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (magnitude > limit || magnitude * 10 > std::numeric_limits<std::uint64_t>::max() - d)
        overflow = true;
      else
        magnitude = magnitude * 10 + d;
      ++p_;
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

// Iterative, so that no nesting depth in an unknown value can exhaust the
// stack; the open containers are kept as bytes in `stack_`.
bool Reader::skip_value() {
  stack_.clear();
  for (;;) {
    // A value.
    if (!skip_ws_value()) return false;
    const char c = *p_;
    if (c == '{' || c == '[') {
      ++p_;
      if (!skip_ws_value()) return false;
      const char close = c == '{' ? '}' : ']';
      if (*p_ == close) {
        ++p_;
      } else {
        stack_.push_back(c);
        if (c == '[') continue;
        goto member;
      }
    } else if (c == '"') {
      std::string_view ignored;
      if (!read_str(ignored)) return false;
    } else if (c == '-' || is_digit(c)) {
      Number kind{};
      if (!scan_number(kind)) return false;
    } else if (c == 't') {
      if (!read_literal("true")) return false;
    } else if (c == 'f') {
      if (!read_literal("false")) return false;
    } else if (c == 'n') {
      if (!read_literal("null")) return false;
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
      ++p_;
      skip_ws();
      if (!fail_separator(close)) return false;
      if (open == '[') break;
      goto member;
    }
    continue;

  member:
    // In an object, before a key.
    if (!skip_ws_value()) return false;
    if (*p_ != '"') return fail(p_, "expected a string key");
    {
      std::string_view ignored;
      if (!read_str(ignored)) return false;
    }
    if (!skip_ws_value()) return false;
    if (*p_ != ':') return fail(p_, "expected `:`");
    ++p_;
  }
}

}  // namespace plenk_client::json_detail
