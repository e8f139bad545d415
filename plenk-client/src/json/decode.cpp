// The record layer: each record's shape (keys in declaration order, which of
// them must be present) and the reading of records, lists, optionals and the
// role over the pull reader.
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "plenk_client/json.hpp"

namespace plenk_client {
namespace json_detail {
namespace {

// ---- plain values -----------------------------------------------------------

bool read(Reader& r, std::string& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '"') return r.fail_type("a string");
  std::string_view text;
  if (!r.read_str(text)) return false;
  out.assign(text);
  return true;
}

bool read(Reader& r, bool& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == 't') return out = true, r.read_literal("true");
  if (r.peek() == 'f') return out = false, r.read_literal("false");
  return r.fail_type("a boolean");
}

template <class Int>
bool read_int(Reader& r, Int& out, std::string_view expected) {
  if (!r.skip_ws_value()) return false;
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return r.fail_type(expected);
  std::int64_t v = 0;
  if (!r.read_integer(v, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(),
                      expected))
    return false;
  out = static_cast<Int>(v);
  return true;
}

bool read(Reader& r, std::int64_t& out) { return read_int(r, out, "a signed 64-bit integer"); }
bool read(Reader& r, std::int32_t& out) { return read_int(r, out, "a signed 32-bit integer"); }

// ---- role ---------------------------------------------------------------------

constexpr std::string_view kRoleExpected = "one of `owner`, `manager`, `worker`";

bool role_from_text(Reader& r, const char* at, std::string_view text, Role& out) {
  if (text == "owner") {
    out = Role::Owner;
  } else if (text == "manager") {
    out = Role::Manager;
  } else if (text == "worker") {
    out = Role::Worker;
  } else {
    std::string message = "unknown variant `";
    message += text;
    message += "`, expected ";
    message += kRoleExpected;
    return r.fail(at, std::move(message));
  }
  return true;
}

// A wire text, or an object of exactly one member: a wire text as the key and
// null as the value ({"manager": null}).
bool read(Reader& r, Role& out) {
  if (!r.skip_ws_value()) return false;
  const char* at = r.pos();
  std::string_view text;
  if (r.peek() == '"') return r.read_str(text) && role_from_text(r, at, text, out);
  if (r.peek() != '{') return r.fail_type("enum Role");
  r.advance();
  if (!r.skip_ws_value()) return false;
  at = r.pos();
  if (r.peek() == '}') return r.fail(at, "expected a variant of enum Role, found an empty object");
  if (r.peek() != '"') return r.fail(at, "expected a string key");
  if (!r.read_str(text) || !role_from_text(r, at, text, out)) return false;
  if (!r.skip_ws_value()) return false;
  if (r.peek() != ':') return r.fail(r.pos(), "expected `:`");
  r.advance();
  if (!r.skip_ws_value()) return false;
  if (r.peek() != 'n') return r.fail_type("null");
  if (!r.read_literal("null") || !r.skip_ws_value()) return false;
  if (r.peek() != '}') return r.fail(r.pos(), "expected `}` after the variant");
  r.advance();
  return true;
}

// ---- optionals and lists --------------------------------------------------------

template <class T>
bool read(Reader& r, std::optional<T>& out);
template <class T>
bool read(Reader& r, std::vector<T>& out);
template <class R>
bool read_record(Reader& r, R& out);

bool read(Reader& r, Stored& out) { return read_record(r, out); }
bool read(Reader& r, User& out) { return read_record(r, out); }
bool read(Reader& r, MobileAuth& out) { return read_record(r, out); }
bool read(Reader& r, Company& out) { return read_record(r, out); }
bool read(Reader& r, TimeSession& out) { return read_record(r, out); }
bool read(Reader& r, ActiveSession& out) { return read_record(r, out); }
bool read(Reader& r, DaySession& out) { return read_record(r, out); }
bool read(Reader& r, DayBreak& out) { return read_record(r, out); }
bool read(Reader& r, WorkDay& out) { return read_record(r, out); }
bool read(Reader& r, TrackingSettings& out) { return read_record(r, out); }
bool read(Reader& r, ApiError& out) { return read_record(r, out); }
bool read(Reader& r, ScreenshotRef& out) { return read_record(r, out); }

template <class T>
bool read(Reader& r, std::optional<T>& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == 'n') {
    out.reset();
    return r.read_literal("null");
  }
  return read(r, out.emplace());
}

// Elements are gathered in a buffer of this thread that keeps its room from
// one list to the next, so that the list itself is allocated once, at its
// final size, instead of growing (and moving) as it is read. A buffer that
// grew past kKeptElements is given back afterwards.
constexpr std::size_t kKeptElements = 1024;

template <class T>
bool read_elements(Reader& r, std::vector<T>& out) {
  for (;;) {
    if (!read(r, out.emplace_back())) return false;
    if (!r.skip_ws_value()) return false;
    if (r.peek() == ']') {
      r.advance();
      return true;
    }
    if (r.peek() != ',') return r.fail(r.pos(), "expected `,` or `]`");
    r.advance();
    r.skip_ws();
    if (!r.fail_separator(']')) return false;
  }
}

template <class T>
bool read(Reader& r, std::vector<T>& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '[') return r.fail_type("an array");
  r.advance();
  if (!r.skip_ws_value()) return false;
  if (r.peek() == ']') {
    r.advance();
    return true;
  }
  thread_local std::vector<T> buffer;
  thread_local bool in_use = false;
  if (in_use) return read_elements(r, out);  // a list of T inside a T
  struct Release {
    ~Release() {
      buffer.clear();
      if (buffer.capacity() > kKeptElements) buffer = std::vector<T>();
      in_use = false;
    }
  } release;
  in_use = true;
  if (!read_elements(r, buffer)) return false;
  out.assign(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
  return true;
}

// ---- records --------------------------------------------------------------------

// A record's shape: `keys` in declaration order, `required` the bits of the
// keys that the object form must hold, `min_elements` the shortest array form
// (every field takes its element unless a default lets the tail go).
template <class R>
struct Shape;

template <std::size_t N>
struct ShapeBase {
  static constexpr std::size_t size = N;
  static constexpr std::uint32_t all = (1u << N) - 1;
};

template <>
struct Shape<Stored> : ShapeBase<1> {
  static constexpr std::string_view expected = "struct Stored";
  static constexpr std::string_view array_text = "struct Stored with 1 element";
  static constexpr std::array<std::string_view, size> keys{"refresh_token"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, Stored& s, std::size_t) { return read(r, s.refresh_token); }
};

template <>
struct Shape<MobileAuth> : ShapeBase<6> {
  static constexpr std::string_view expected = "struct MobileAuth";
  static constexpr std::string_view array_text = "struct MobileAuth with 6 elements";
  static constexpr std::array<std::string_view, size> keys{"user",          "session_id",
                                                           "access_token",  "access_expires_at",
                                                           "refresh_token", "session_expires_at"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, MobileAuth& m, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, m.user);
      case 1:
        return read(r, m.session_id);
      case 2:
        return read(r, m.access_token);
      case 3:
        return read(r, m.access_expires_at);
      case 4:
        return read(r, m.refresh_token);
      default:
        return read(r, m.session_expires_at);
    }
  }
};

template <>
struct Shape<User> : ShapeBase<4> {
  static constexpr std::string_view expected = "struct User";
  static constexpr std::string_view array_text = "struct User with 4 elements";
  static constexpr std::array<std::string_view, size> keys{"id", "email", "name", "email_verified"};
  // email_verified defaults to false, in both forms.
  static constexpr std::uint32_t required = 0b0111;
  static constexpr std::size_t min_elements = 3;
  static bool field(Reader& r, User& u, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, u.id);
      case 1:
        return read(r, u.email);
      case 2:
        return read(r, u.name);
      default:
        return read(r, u.email_verified);
    }
  }
};

template <>
struct Shape<Company> : ShapeBase<3> {
  static constexpr std::string_view expected = "struct Company";
  static constexpr std::string_view array_text = "struct Company with 3 elements";
  static constexpr std::array<std::string_view, size> keys{"id", "name", "role"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, Company& c, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, c.id);
      case 1:
        return read(r, c.name);
      default:
        return read(r, c.role);
    }
  }
};

template <>
struct Shape<TimeSession> : ShapeBase<5> {
  static constexpr std::string_view expected = "struct TimeSession";
  static constexpr std::string_view array_text = "struct TimeSession with 5 elements";
  static constexpr std::array<std::string_view, size> keys{"id", "company_id", "user_id",
                                                           "started_at", "ended_at"};
  static constexpr std::uint32_t required = 0b01111;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, TimeSession& s, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, s.id);
      case 1:
        return read(r, s.company_id);
      case 2:
        return read(r, s.user_id);
      case 3:
        return read(r, s.started_at);
      default:
        return read(r, s.ended_at);
    }
  }
};

template <>
struct Shape<ActiveSession> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct ActiveSession";
  static constexpr std::string_view array_text = "struct ActiveSession with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"session", "company_name"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, ActiveSession& a, std::size_t i) {
    return i == 0 ? read(r, a.session) : read(r, a.company_name);
  }
};

template <>
struct Shape<DaySession> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct DaySession";
  static constexpr std::string_view array_text = "struct DaySession with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"session", "duration_ms"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, DaySession& d, std::size_t i) {
    return i == 0 ? read(r, d.session) : read(r, d.duration_ms);
  }
};

template <>
struct Shape<DayBreak> : ShapeBase<3> {
  static constexpr std::string_view expected = "struct DayBreak";
  static constexpr std::string_view array_text = "struct DayBreak with 3 elements";
  static constexpr std::array<std::string_view, size> keys{"start", "end", "duration_ms"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, DayBreak& b, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, b.start);
      case 1:
        return read(r, b.end);
      default:
        return read(r, b.duration_ms);
    }
  }
};

template <>
struct Shape<WorkDay> : ShapeBase<9> {
  static constexpr std::string_view expected = "struct WorkDay";
  static constexpr std::string_view array_text = "struct WorkDay with 9 elements";
  static constexpr std::array<std::string_view, size> keys{"company_id", "user_id",  "from",
                                                           "to",         "as_of",    "worked_ms",
                                                           "break_ms",   "sessions", "breaks"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, WorkDay& w, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, w.company_id);
      case 1:
        return read(r, w.user_id);
      case 2:
        return read(r, w.from);
      case 3:
        return read(r, w.to);
      case 4:
        return read(r, w.as_of);
      case 5:
        return read(r, w.worked_ms);
      case 6:
        return read(r, w.break_ms);
      case 7:
        return read(r, w.sessions);
      default:
        return read(r, w.breaks);
    }
  }
};

template <>
struct Shape<TrackingSettings> : ShapeBase<3> {
  static constexpr std::string_view expected = "struct TrackingSettings";
  static constexpr std::string_view array_text = "struct TrackingSettings with 3 elements";
  static constexpr std::array<std::string_view, size> keys{"activity", "screenshots",
                                                           "idle_minutes"};
  static constexpr std::uint32_t required = 0b011;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, TrackingSettings& t, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, t.activity);
      case 1:
        return read(r, t.screenshots);
      default:
        return read(r, t.idle_minutes);
    }
  }
};

template <>
struct Shape<ApiError> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct ApiError";
  static constexpr std::string_view array_text = "struct ApiError with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"code", "message"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, ApiError& e, std::size_t i) {
    return i == 0 ? read(r, e.code) : read(r, e.message);
  }
};

template <>
struct Shape<ScreenshotRef> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct ScreenshotRef";
  static constexpr std::string_view array_text = "struct ScreenshotRef with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"id", "taken_at"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static bool field(Reader& r, ScreenshotRef& s, std::size_t i) {
    return i == 0 ? read(r, s.id) : read(r, s.taken_at);
  }
};

// Length first, then bytes: most keys are told apart by their length alone.
// Unrolled over the record's keys, so every compare has a constant length.
template <class S, std::size_t... I>
int match_key(std::string_view key, std::index_sequence<I...>) {
  int index = -1;
  (void)((key.size() == S::keys[I].size() &&
          std::memcmp(key.data(), S::keys[I].data(), S::keys[I].size()) == 0 &&
          (index = static_cast<int>(I), true)) ||
         ...);
  return index;
}

// Replies mostly list the keys in declaration order: the key after the last
// one matched is tried straight on the raw bytes first.
template <class S, std::size_t... I>
PLENK_HOT bool take_expected_key(Reader& r, std::size_t expected, std::index_sequence<I...>) {
  return ((expected == I && r.take_raw_key(S::keys[I])) || ...);
}

template <class R>
bool read_object(Reader& r, R& out) {
  using S = Shape<R>;
  constexpr auto indices = std::make_index_sequence<S::size>();
  r.advance();  // {
  std::uint32_t seen = 0;
  std::size_t expected = 0;
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '}') {
    for (;;) {
      if (r.peek() != '"') return r.fail(r.pos(), "expected a string key");
      const char* const key_at = r.pos();
      int index = static_cast<int>(expected);
      if (!take_expected_key<S>(r, expected, indices)) {
        std::string_view key;
        if (!r.read_str(key)) return false;
        index = match_key<S>(key, indices);
      }
      if (!r.skip_ws_value()) return false;
      if (r.peek() != ':') return r.fail(r.pos(), "expected `:`");
      r.advance();
      if (index >= 0) {
        const std::uint32_t bit = 1u << index;
        if ((seen & bit) != 0) {
          std::string message = "duplicate field `";
          message += S::keys[index];
          message += '`';
          return r.fail(key_at, std::move(message));
        }
        seen |= bit;
        expected = static_cast<std::size_t>(index) + 1;
        if (!S::field(r, out, static_cast<std::size_t>(index))) return false;
      } else if (!r.skip_value()) {
        return false;
      }
      if (!r.skip_ws_value()) return false;
      if (r.peek() == '}') break;
      if (r.peek() != ',') return r.fail(r.pos(), "expected `,` or `}`");
      r.advance();
      if (!r.skip_ws_value() || !r.fail_separator('}')) return false;
    }
  }
  // At the closing brace.
  if ((seen & S::required) != S::required) {
    for (std::size_t i = 0; i < S::size; ++i) {
      if ((S::required >> i & 1u) != 0 && (seen >> i & 1u) == 0) {
        std::string message = "missing field `";
        message += S::keys[i];
        message += '`';
        return r.fail(r.pos(), std::move(message));
      }
    }
  }
  r.advance();
  return true;
}

template <class R>
bool read_array(Reader& r, R& out) {
  using S = Shape<R>;
  r.advance();  // [
  std::size_t n = 0;
  if (!r.skip_ws_value()) return false;
  if (r.peek() != ']') {
    for (;;) {
      // Surplus elements are never skipped: the first one fails the record.
      if (n == S::size) return r.fail(r.pos(), "trailing content");
      if (!S::field(r, out, n)) return false;
      ++n;
      if (!r.skip_ws_value()) return false;
      if (r.peek() == ']') break;
      if (r.peek() != ',') return r.fail(r.pos(), "expected `,` or `]`");
      r.advance();
      if (!r.skip_ws_value() || !r.fail_separator(']')) return false;
    }
  }
  if (n < S::min_elements) {
    return r.fail(r.pos(), "invalid length " + std::to_string(n) + ", expected " +
                               std::string(S::array_text));
  }
  r.advance();
  return true;
}

template <class R>
bool read_record(Reader& r, R& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == '{') return read_object(r, out);
  if (r.peek() == '[') return read_array(r, out);
  return r.fail_type(Shape<R>::expected);
}

}  // namespace
}  // namespace json_detail

std::string to_string(const DecodeError& e) {
  return e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
}

template <class T>
nuvoplenk::Result<T, DecodeError> decode(std::string_view text) {
  json_detail::Reader r(text);
  T out{};
  if (json_detail::read(r, out)) {
    r.skip_ws();
    if (r.at_end()) return out;
    r.fail(r.pos(), "trailing content");
  }
  return nuvoplenk::unexpected(r.take_error());
}

template nuvoplenk::Result<MobileAuth, DecodeError> decode<MobileAuth>(std::string_view);
template nuvoplenk::Result<std::vector<Company>, DecodeError> decode<std::vector<Company>>(
    std::string_view);
template nuvoplenk::Result<std::optional<ActiveSession>, DecodeError>
    decode<std::optional<ActiveSession>>(std::string_view);
template nuvoplenk::Result<TrackingSettings, DecodeError> decode<TrackingSettings>(
    std::string_view);
template nuvoplenk::Result<WorkDay, DecodeError> decode<WorkDay>(std::string_view);
template nuvoplenk::Result<TimeSession, DecodeError> decode<TimeSession>(std::string_view);
template nuvoplenk::Result<ScreenshotRef, DecodeError> decode<ScreenshotRef>(std::string_view);
template nuvoplenk::Result<ApiError, DecodeError> decode<ApiError>(std::string_view);
template nuvoplenk::Result<Stored, DecodeError> decode<Stored>(std::string_view);

}  // namespace plenk_client
