#include "json/reader.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "nuvoplenk/utf8.hpp"

namespace plenk_client::json_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* Reader::fail(const char* at, std::string message) {
  if (error_at_ == nullptr) {
    error_at_ = at;
    error_ = std::move(message);
  }
  return nullptr;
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

// The kind of the value at `p`, after checking its syntax when it is a
// scalar; the position past a scalar, or `p` itself for a container.
const char* Reader::describe(const char* p, std::string_view& found) {
  const char c = *p;
  if (c == '{') return found = "object", p;
  if (c == '[') return found = "array", p;
  if (c == '"') {
    std::string_view ignored;
    return found = "string", read_str(p, ignored);
  }
  if (c == 't') return found = "boolean", read_literal(p, "true");
  if (c == 'f') return found = "boolean", read_literal(p, "false");
  if (c == 'n') return found = "null", read_literal(p, "null");
  if (c == '-' || is_digit(c)) {
    Number kind{};
    p = scan_number(p, kind);
    found = kind == Number::Integer ? "integer" : "floating-point number";
    return p;
  }
  return fail(p, "expected a value");
}

// Values found are described by kind only: a record's text can be a secret
// (the stored refresh token), and messages travel as far as the sign-in form.
const char* Reader::fail_type(const char* p, std::string_view expected) {
  std::string_view found;
  if (describe(p, found) == nullptr) return nullptr;
  std::string message = "invalid type: ";
  message += found;
  message += ", expected ";
  message += expected;
  return fail(p, std::move(message));
}

const char* Reader::read_str_slow(const char* p, std::string_view& out) {
  const char* const start = p + 1;  // past the opening quote
  p = start;
  bool decoded = false;
  for (;;) {
    const char* run = p;
    p = find_special(p, end_);
    if (decoded) scratch_.append(run, p);
    if (p == end_) return fail_eof();
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      out = decoded ? std::string_view(scratch_) : std::string_view(start, p - start);
      return p + 1;
    }
    if (c == '\\') {
      if (!decoded) {
        scratch_.assign(start, p);
        decoded = true;
      }
      if ((p = read_escape(p, scratch_)) == nullptr) return nullptr;
    } else if (c < 0x20) {
      return fail(p, "control character in string");
    } else {
      const char* seq = p;
      if ((p = check_utf8(p)) == nullptr) return nullptr;
      if (decoded) scratch_.append(seq, p);
    }
  }
}

// At a backslash: decodes one escape (a surrogate pair as one) into `out`.
const char* Reader::read_escape(const char* p, std::string& out) {
  const char* const at = p;
  ++p;
  if (p == end_) return fail_eof();
  switch (*p++) {
    case '"':
      out.push_back('"');
      return p;
    case '\\':
      out.push_back('\\');
      return p;
    case '/':
      out.push_back('/');
      return p;
    case 'b':
      out.push_back('\b');
      return p;
    case 'f':
      out.push_back('\f');
      return p;
    case 'n':
      out.push_back('\n');
      return p;
    case 'r':
      out.push_back('\r');
      return p;
    case 't':
      out.push_back('\t');
      return p;
    case 'u':
      break;
    default:
      return fail(at, "invalid escape");
  }
  // Four hex digits at `p`: their value, or nullptr after a failure.
  auto hex4 = [this](const char* q, std::uint32_t& v) -> const char* {
    if (end_ - q < 4) {
      for (; q != end_; ++q)
        if (hex_value(*q) < 0) return fail(q, "invalid \\u escape");
      return fail_eof();
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(q[i]);
      if (h < 0) return fail(q + i, "invalid \\u escape");
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    return q + 4;
  };
  std::uint32_t cp = 0;
  if ((p = hex4(p, cp)) == nullptr) return nullptr;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "lone surrogate in \\u escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') {
      if (end_ - p < 2 && (p == end_ || *p == '\\')) return fail_eof();
      return fail(at, "lone surrogate in \\u escape");
    }
    std::uint32_t low = 0;
    if ((p = hex4(p + 2, low)) == nullptr) return nullptr;
    if (low < 0xDC00 || low > 0xDFFF) return fail(at, "lone surrogate in \\u escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  nuvoplenk::utf8::append(out, cp);
  return p;
}

// At a byte from 0x80 up: checks one well-formed UTF-8 sequence and moves
// past it.
const char* Reader::check_utf8(const char* p) {
  const std::string_view rest(p, static_cast<std::size_t>(end_ - p));
  std::size_t i = 0;
  const std::int32_t c = nuvoplenk::utf8::next(rest, i);
  if (c == nuvoplenk::utf8::kCutShort) return fail_eof();
  if (c < 0) return fail(p, "invalid UTF-8 in string");
  return p + i;
}

const char* Reader::read_literal_slow(const char* p, std::string_view word) {
  const char* const start = p;
  for (const char c : word) {
    if (p == end_) return fail_eof();
    if (*p != c) return fail(start, "invalid literal");
    ++p;
  }
  return p;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
const char* Reader::scan_number(const char* p, Number& kind) {
  kind = Number::Integer;
  if (*p == '-') ++p;
  if (p == end_) return fail_eof();
  if (*p == '0') {
    ++p;
    if (p != end_ && is_digit(*p)) return fail(p, "invalid number: leading zero");
  } else if (is_digit(*p)) {
#if defined(PLENK_DIGITS16)
    unsigned n = 16;
    while (n == 16 && end_ - p >= 16) {
      n = leading_digits(p);
      p += n;
    }
#endif
    while (p != end_ && is_digit(*p)) ++p;
  } else {
    return fail(p, "invalid number");
  }
  if (p != end_ && *p == '.') {
    kind = Number::Float;
    ++p;
    if (p == end_) return fail_eof();
    if (!is_digit(*p)) return fail(p, "invalid number");
    while (p != end_ && is_digit(*p)) ++p;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    kind = Number::Float;
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    if (p == end_) return fail_eof();
    if (!is_digit(*p)) return fail(p, "invalid number");
    while (p != end_ && is_digit(*p)) ++p;
  }
  return p;
}

const char* Reader::read_integer_slow(const char* p, std::int64_t& out, std::int64_t min,
                                      std::int64_t max, std::string_view expected) {
  const char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end_) return fail_eof();
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 10;
    while (p != end_ && is_digit(*p)) {
      const auto d = static_cast<std::uint64_t>(*p - '0');
      if (magnitude > limit || magnitude * 10 > std::numeric_limits<std::uint64_t>::max() - d)
        overflow = true;
      else
        magnitude = magnitude * 10 + d;
      ++p;
    }
  } else {
    return fail(p, "invalid number");
  }
  if (p != end_ && (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E')) {
    // Not a plain integer: let the full number scan name the fault, or fail
    // as the wrong type when it is a well-formed floating-point number.
    return fail_type(start, expected);
  }
  const auto max_magnitude =
      negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
  if (overflow || magnitude > max_magnitude) {
    std::string message = "integer out of range, expected ";
    message += expected;
    return fail(start, std::move(message));
  }
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return p;
}

// Iterative, so that no nesting depth in an unknown value can exhaust the
// stack; the open containers are kept as bytes in `stack_`.
const char* Reader::skip_value(const char* p) {
  stack_.clear();
  for (;;) {
    // A value.
    if ((p = skip_ws_value(p)) == nullptr) return nullptr;
    const char c = *p;
    if (c == '{' || c == '[') {
      if ((p = skip_ws_value(p + 1)) == nullptr) return nullptr;
      const char close = c == '{' ? '}' : ']';
      if (*p == close) {
        ++p;
      } else {
        stack_.push_back(c);
        if (c == '[') continue;
        goto member;
      }
    } else if (c == '"') {
      std::string_view ignored;
      p = read_str(p, ignored);
    } else if (c == '-' || is_digit(c)) {
      Number kind{};
      p = scan_number(p, kind);
    } else if (c == 't') {
      p = read_literal(p, "true");
    } else if (c == 'f') {
      p = read_literal(p, "false");
    } else if (c == 'n') {
      p = read_literal(p, "null");
    } else {
      return fail(p, "expected a value");
    }
    if (p == nullptr) return nullptr;

    // After a value: close containers until one wants another element.
    for (;;) {
      if (stack_.empty()) return p;
      if ((p = skip_ws_value(p)) == nullptr) return nullptr;
      const char open = stack_.back();
      const char close = open == '{' ? '}' : ']';
      if (*p == close) {
        ++p;
        stack_.pop_back();
        continue;
      }
      if (*p != ',') return fail(p, open == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      if ((p = after_comma(p, close)) == nullptr) return nullptr;
      if (open == '[') break;
      goto member;
    }
    continue;

  member:
    // In an object, before a key.
    if ((p = skip_ws_value(p)) == nullptr) return nullptr;
    if (*p != '"') return fail(p, "expected a string key");
    {
      std::string_view ignored;
      if ((p = read_str(p, ignored)) == nullptr) return nullptr;
    }
    if ((p = skip_ws_value(p)) == nullptr) return nullptr;
    if (*p != ':') return fail(p, "expected `:`");
    ++p;
  }
}

}  // namespace plenk_client::json_detail
