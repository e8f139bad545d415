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

// Every reading function takes the position of its value (whitespace may
// come first) and returns the position just past it, or nullptr once the
// reader holds the failure.

// ---- plain values -----------------------------------------------------------

const char* read(Reader& r, const char* p, std::string& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p != '"') return r.fail_type(p, "a string");
  std::string_view text;
  if ((p = r.read_str(p, text)) == nullptr) return nullptr;
  out.assign(text);
  return p;
}

const char* read(Reader& r, const char* p, bool& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p == 't') return out = true, r.read_literal(p, "true");
  if (*p == 'f') return out = false, r.read_literal(p, "false");
  return r.fail_type(p, "a boolean");
}

template <class Int>
const char* read_int(Reader& r, const char* p, Int& out, std::string_view expected) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p != '-' && (*p < '0' || *p > '9')) return r.fail_type(p, expected);
  std::int64_t v = 0;
  p = r.read_integer(p, v, std::numeric_limits<Int>::min(), std::numeric_limits<Int>::max(),
                     expected);
  out = static_cast<Int>(v);
  return p;
}

const char* read(Reader& r, const char* p, std::int64_t& out) {
  return read_int(r, p, out, "a signed 64-bit integer");
}
const char* read(Reader& r, const char* p, std::int32_t& out) {
  return read_int(r, p, out, "a signed 32-bit integer");
}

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
    r.fail(at, std::move(message));
    return false;
  }
  return true;
}

// A wire text, or an object of exactly one member: a wire text as the key and
// null as the value ({"manager": null}).
const char* read(Reader& r, const char* p, Role& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  const char* at = p;
  std::string_view text;
  if (*p == '"') {
    p = r.read_str(p, text);
    return p != nullptr && role_from_text(r, at, text, out) ? p : nullptr;
  }
  if (*p != '{') return r.fail_type(p, "enum Role");
  if ((p = r.skip_ws_value(p + 1)) == nullptr) return nullptr;
  at = p;
  if (*p == '}') return r.fail(p, "expected a variant of enum Role, found an empty object");
  if (*p != '"') return r.fail(p, "expected a string key");
  if ((p = r.read_str(p, text)) == nullptr || !role_from_text(r, at, text, out)) return nullptr;
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p != ':') return r.fail(p, "expected `:`");
  if ((p = r.skip_ws_value(p + 1)) == nullptr) return nullptr;
  if (*p != 'n') return r.fail_type(p, "null");
  if ((p = r.read_literal(p, "null")) == nullptr || (p = r.skip_ws_value(p)) == nullptr)
    return nullptr;
  if (*p != '}') return r.fail(p, "expected `}` after the variant");
  return p + 1;
}

// ---- optionals and lists --------------------------------------------------------

template <class T>
const char* read(Reader& r, const char* p, std::optional<T>& out);
template <class T>
const char* read(Reader& r, const char* p, std::vector<T>& out);
template <class R>
const char* read_record(Reader& r, const char* p, R& out);

const char* read(Reader& r, const char* p, Stored& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, User& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, MobileAuth& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, Company& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, TimeSession& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, ActiveSession& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, DaySession& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, DayBreak& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, WorkDay& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, TrackingSettings& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, ApiError& out) { return read_record(r, p, out); }
const char* read(Reader& r, const char* p, ScreenshotRef& out) { return read_record(r, p, out); }

template <class T>
const char* read(Reader& r, const char* p, std::optional<T>& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p == 'n') {
    out.reset();
    return r.read_literal(p, "null");
  }
  return read(r, p, out.emplace());
}

// Elements are gathered in a buffer of this thread that keeps its room from
// one list to the next, so that the list itself is allocated once, at its
// final size, instead of growing (and moving) as it is read. A buffer that
// grew past kKeptElements is given back afterwards.
constexpr std::size_t kKeptElements = 1024;

// After the '[' and the first element's start.
template <class T>
const char* read_elements(Reader& r, const char* p, std::vector<T>& out) {
  for (;;) {
    if ((p = read(r, p, out.emplace_back())) == nullptr || (p = r.skip_ws_value(p)) == nullptr)
      return nullptr;
    if (*p == ']') return p + 1;
    if (*p != ',') return r.fail(p, "expected `,` or `]`");
    if ((p = r.after_comma(p, ']')) == nullptr) return nullptr;
  }
}

template <class T>
const char* read(Reader& r, const char* p, std::vector<T>& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p != '[') return r.fail_type(p, "an array");
  if ((p = r.skip_ws_value(p + 1)) == nullptr) return nullptr;
  if (*p == ']') return p + 1;
  thread_local std::vector<T> buffer;
  thread_local bool in_use = false;
  if (in_use) return read_elements(r, p, out);  // a list of T inside a T
  struct Release {
    ~Release() {
      buffer.clear();
      if (buffer.capacity() > kKeptElements) buffer = std::vector<T>();
      in_use = false;
    }
  } release;
  in_use = true;
  if ((p = read_elements(r, p, buffer)) == nullptr) return nullptr;
  out.assign(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
  return p;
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
  static const char* field(Reader& r, const char* p, Stored& s, std::size_t) {
    return read(r, p, s.refresh_token);
  }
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
  static const char* field(Reader& r, const char* p, MobileAuth& m, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, m.user);
      case 1:
        return read(r, p, m.session_id);
      case 2:
        return read(r, p, m.access_token);
      case 3:
        return read(r, p, m.access_expires_at);
      case 4:
        return read(r, p, m.refresh_token);
      default:
        return read(r, p, m.session_expires_at);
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
  static const char* field(Reader& r, const char* p, User& u, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, u.id);
      case 1:
        return read(r, p, u.email);
      case 2:
        return read(r, p, u.name);
      default:
        return read(r, p, u.email_verified);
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
  static const char* field(Reader& r, const char* p, Company& c, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, c.id);
      case 1:
        return read(r, p, c.name);
      default:
        return read(r, p, c.role);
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
  static const char* field(Reader& r, const char* p, TimeSession& s, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, s.id);
      case 1:
        return read(r, p, s.company_id);
      case 2:
        return read(r, p, s.user_id);
      case 3:
        return read(r, p, s.started_at);
      default:
        return read(r, p, s.ended_at);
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
  static const char* field(Reader& r, const char* p, ActiveSession& a, std::size_t i) {
    return i == 0 ? read(r, p, a.session) : read(r, p, a.company_name);
  }
};

template <>
struct Shape<DaySession> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct DaySession";
  static constexpr std::string_view array_text = "struct DaySession with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"session", "duration_ms"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static const char* field(Reader& r, const char* p, DaySession& d, std::size_t i) {
    return i == 0 ? read(r, p, d.session) : read(r, p, d.duration_ms);
  }
};

template <>
struct Shape<DayBreak> : ShapeBase<3> {
  static constexpr std::string_view expected = "struct DayBreak";
  static constexpr std::string_view array_text = "struct DayBreak with 3 elements";
  static constexpr std::array<std::string_view, size> keys{"start", "end", "duration_ms"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static const char* field(Reader& r, const char* p, DayBreak& b, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, b.start);
      case 1:
        return read(r, p, b.end);
      default:
        return read(r, p, b.duration_ms);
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
  static const char* field(Reader& r, const char* p, WorkDay& w, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, w.company_id);
      case 1:
        return read(r, p, w.user_id);
      case 2:
        return read(r, p, w.from);
      case 3:
        return read(r, p, w.to);
      case 4:
        return read(r, p, w.as_of);
      case 5:
        return read(r, p, w.worked_ms);
      case 6:
        return read(r, p, w.break_ms);
      case 7:
        return read(r, p, w.sessions);
      default:
        return read(r, p, w.breaks);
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
  static const char* field(Reader& r, const char* p, TrackingSettings& t, std::size_t i) {
    switch (i) {
      case 0:
        return read(r, p, t.activity);
      case 1:
        return read(r, p, t.screenshots);
      default:
        return read(r, p, t.idle_minutes);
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
  static const char* field(Reader& r, const char* p, ApiError& e, std::size_t i) {
    return i == 0 ? read(r, p, e.code) : read(r, p, e.message);
  }
};

template <>
struct Shape<ScreenshotRef> : ShapeBase<2> {
  static constexpr std::string_view expected = "struct ScreenshotRef";
  static constexpr std::string_view array_text = "struct ScreenshotRef with 2 elements";
  static constexpr std::array<std::string_view, size> keys{"id", "taken_at"};
  static constexpr std::uint32_t required = all;
  static constexpr std::size_t min_elements = size;
  static const char* field(Reader& r, const char* p, ScreenshotRef& s, std::size_t i) {
    return i == 0 ? read(r, p, s.id) : read(r, p, s.taken_at);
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
// one matched is tried straight on the raw bytes first. The position past
// it, or nullptr when it is not that key.
template <class S, std::size_t... I>
PLENK_HOT const char* take_expected_key(const Reader& r, const char* p, std::size_t expected,
                                        std::index_sequence<I...>) {
  const char* q = nullptr;
  (void)((expected == I && (q = r.take_raw_key(p, S::keys[I])) != nullptr) || ...);
  return q;
}

template <class R>
const char* read_object(Reader& r, const char* p, R& out) {
  using S = Shape<R>;
  constexpr auto indices = std::make_index_sequence<S::size>();
  std::uint32_t seen = 0;
  std::size_t expected = 0;
  if ((p = r.skip_ws_value(p + 1)) == nullptr) return nullptr;
  if (*p != '}') {
    for (;;) {
      if (*p != '"') return r.fail(p, "expected a string key");
      const char* const key_at = p;
      int index = static_cast<int>(expected);
      if (const char* past = take_expected_key<S>(r, p, expected, indices)) {
        p = past;
      } else {
        std::string_view key;
        if ((p = r.read_str(p, key)) == nullptr) return nullptr;
        index = match_key<S>(key, indices);
      }
      if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
      if (*p != ':') return r.fail(p, "expected `:`");
      ++p;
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
        p = S::field(r, p, out, static_cast<std::size_t>(index));
      } else {
        p = r.skip_value(p);
      }
      if (p == nullptr || (p = r.skip_ws_value(p)) == nullptr) return nullptr;
      if (*p == '}') break;
      if (*p != ',') return r.fail(p, "expected `,` or `}`");
      if ((p = r.after_comma(p, '}')) == nullptr) return nullptr;
    }
  }
  // At the closing brace.
  if ((seen & S::required) != S::required) {
    for (std::size_t i = 0; i < S::size; ++i) {
      if ((S::required >> i & 1u) != 0 && (seen >> i & 1u) == 0) {
        std::string message = "missing field `";
        message += S::keys[i];
        message += '`';
        return r.fail(p, std::move(message));
      }
    }
  }
  return p + 1;
}

template <class R>
const char* read_array(Reader& r, const char* p, R& out) {
  using S = Shape<R>;
  std::size_t n = 0;
  if ((p = r.skip_ws_value(p + 1)) == nullptr) return nullptr;
  if (*p != ']') {
    for (;;) {
      // Surplus elements are never skipped: the first one fails the record.
      if (n == S::size) return r.fail(p, "trailing content");
      if ((p = S::field(r, p, out, n)) == nullptr || (p = r.skip_ws_value(p)) == nullptr)
        return nullptr;
      ++n;
      if (*p == ']') break;
      if (*p != ',') return r.fail(p, "expected `,` or `]`");
      if ((p = r.after_comma(p, ']')) == nullptr) return nullptr;
    }
  }
  if (n < S::min_elements) {
    return r.fail(
        p, "invalid length " + std::to_string(n) + ", expected " + std::string(S::array_text));
  }
  return p + 1;
}

template <class R>
const char* read_record(Reader& r, const char* p, R& out) {
  if ((p = r.skip_ws_value(p)) == nullptr) return nullptr;
  if (*p == '{') return read_object(r, p, out);
  if (*p == '[') return read_array(r, p, out);
  return r.fail_type(p, Shape<R>::expected);
}

}  // namespace
}  // namespace json_detail

std::string to_string(const DecodeError& e) {
  return e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
}

template <class T>
nuvoplenk::Result<T, DecodeError> decode(std::string_view text) {
  if (text.data() == nullptr) text = std::string_view("", 0);  // no position may be null
  json_detail::Reader r(text);
  // Read in place: the record is not moved into the result afterwards.
  nuvoplenk::Result<T, DecodeError> result = T{};
  if (const char* p = json_detail::read(r, text.data(), *result)) {
    p = r.skip_ws(p);
    if (p == r.end()) return result;
    r.fail(p, "trailing content");
  }
  result = nuvoplenk::unexpected(r.take_error());
  return result;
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
