// The record layer: each record's fields as data (key, member, whether it may
// be left out), read by one loop for the object form and one for the array
// form, beside the reading of plain values, lists, optionals and the role.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "plenk_client/json.hpp"

namespace plenk_client {
namespace json_detail {
namespace {

// Every reading function starts where its value may start (whitespace may
// come first) and moves past it; false once the reader holds the failure.

// ---- plain values -----------------------------------------------------------

bool read(Reader& r, std::string& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '"') return r.fail_type("a string");
  std::string_view text;
  if (!r.read_str(text)) return false;
  out = std::string(text);
  return true;
}

bool read(Reader& r, bool& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == 't') {
    out = true;
    return r.read_literal("true");
  }
  if (r.peek() == 'f') {
    out = false;
    return r.read_literal("false");
  }
  return r.fail_type("a boolean");
}

template <class Int>
bool read_int(Reader& r, Int& out, std::string_view expected) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '-' && (r.peek() < '0' || r.peek() > '9')) return r.fail_type(expected);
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
    message += "`, expected one of `owner`, `manager`, `worker`";
    return r.fail(at, std::move(message));
  }
  return true;
}

// A wire text, or an object of exactly one member: a wire text as the key and
// null as the value ({"manager": null}).
bool read(Reader& r, Role& out) {
  if (!r.skip_ws_value()) return false;
  const char* at = r.position();
  std::string_view text;
  if (r.peek() == '"') return r.read_str(text) && role_from_text(r, at, text, out);
  if (r.peek() != '{') return r.fail_type("enum Role");
  r.advance();
  if (!r.skip_ws_value()) return false;
  at = r.position();
  if (r.peek() == '}') return r.fail(at, "expected a variant of enum Role, found an empty object");
  if (r.peek() != '"') return r.fail(at, "expected a string key");
  if (!r.read_str(text) || !role_from_text(r, at, text, out) || !r.skip_ws_value()) return false;
  if (r.peek() != ':') return r.fail(r.position(), "expected `:`");
  r.advance();
  if (!r.skip_ws_value()) return false;
  if (r.peek() != 'n') return r.fail_type("null");
  if (!r.read_literal("null") || !r.skip_ws_value()) return false;
  if (r.peek() != '}') return r.fail(r.position(), "expected `}` after the variant");
  r.advance();
  return true;
}

// ---- optionals and lists --------------------------------------------------------

// The records' fields, further down.
template <class R>
struct Record;

template <class T>
bool read(Reader& r, std::optional<T>& out);
template <class T>
bool read(Reader& r, std::vector<T>& out);
template <class R>
requires requires { Record<R>::FIELDS; }
bool read(Reader& r, R& out);

template <class T>
bool read(Reader& r, std::optional<T>& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == 'n') {
    out.reset();
    return r.read_literal("null");
  }
  return read(r, out.emplace());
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
  for (;;) {
    if (!read(r, out.emplace_back()) || !r.skip_ws_value()) return false;
    if (r.peek() == ']') {
      r.advance();
      return true;
    }
    if (r.peek() != ',') return r.fail(r.position(), "expected `,` or `]`");
    if (!r.after_comma(']')) return false;
  }
}

// ---- records --------------------------------------------------------------------

// How a field may be left out.
enum class Presence {
  Required,   // in both forms
  Nullable,   // an optional: the object form may leave it out, the array form still holds it
  Defaulted,  // either form may leave it out (the array form only at its end)
};

template <class R>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(Reader&, R&);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

// A field of the record that `Member` points into.
template <auto Member>
constexpr auto field(std::string_view key, Presence presence = Presence::Required) {
  using R = typename MemberOf<decltype(Member)>::Record;
  return Field<R>{key, presence, [](Reader& r, R& out) { return read(r, out.*Member); }};
}

// The records, each as its name and its fields in declaration order (the
// order of the array form). Inner records come before the ones holding them.

template <>
struct Record<Stored> {
  static constexpr std::string_view NAME = "Stored";
  static constexpr std::array FIELDS{field<&Stored::refresh_token>("refresh_token")};
};

template <>
struct Record<User> {
  static constexpr std::string_view NAME = "User";
  static constexpr std::array FIELDS{
      field<&User::id>("id"), field<&User::email>("email"), field<&User::name>("name"),
      field<&User::email_verified>("email_verified", Presence::Defaulted)};
};

template <>
struct Record<MobileAuth> {
  static constexpr std::string_view NAME = "MobileAuth";
  static constexpr std::array FIELDS{field<&MobileAuth::user>("user"),
                                     field<&MobileAuth::session_id>("session_id"),
                                     field<&MobileAuth::access_token>("access_token"),
                                     field<&MobileAuth::access_expires_at>("access_expires_at"),
                                     field<&MobileAuth::refresh_token>("refresh_token"),
                                     field<&MobileAuth::session_expires_at>("session_expires_at")};
};

template <>
struct Record<Company> {
  static constexpr std::string_view NAME = "Company";
  static constexpr std::array FIELDS{field<&Company::id>("id"), field<&Company::name>("name"),
                                     field<&Company::role>("role")};
};

template <>
struct Record<TimeSession> {
  static constexpr std::string_view NAME = "TimeSession";
  static constexpr std::array FIELDS{
      field<&TimeSession::id>("id"), field<&TimeSession::company_id>("company_id"),
      field<&TimeSession::user_id>("user_id"), field<&TimeSession::started_at>("started_at"),
      field<&TimeSession::ended_at>("ended_at", Presence::Nullable)};
};

template <>
struct Record<ActiveSession> {
  static constexpr std::string_view NAME = "ActiveSession";
  static constexpr std::array FIELDS{field<&ActiveSession::session>("session"),
                                     field<&ActiveSession::company_name>("company_name")};
};

template <>
struct Record<DaySession> {
  static constexpr std::string_view NAME = "DaySession";
  static constexpr std::array FIELDS{field<&DaySession::session>("session"),
                                     field<&DaySession::duration_ms>("duration_ms")};
};

template <>
struct Record<DayBreak> {
  static constexpr std::string_view NAME = "DayBreak";
  static constexpr std::array FIELDS{field<&DayBreak::start>("start"), field<&DayBreak::end>("end"),
                                     field<&DayBreak::duration_ms>("duration_ms")};
};

template <>
struct Record<WorkDay> {
  static constexpr std::string_view NAME = "WorkDay";
  static constexpr std::array FIELDS{field<&WorkDay::company_id>("company_id"),
                                     field<&WorkDay::user_id>("user_id"),
                                     field<&WorkDay::from>("from"),
                                     field<&WorkDay::to>("to"),
                                     field<&WorkDay::as_of>("as_of"),
                                     field<&WorkDay::worked_ms>("worked_ms"),
                                     field<&WorkDay::break_ms>("break_ms"),
                                     field<&WorkDay::sessions>("sessions"),
                                     field<&WorkDay::breaks>("breaks")};
};

template <>
struct Record<TrackingSettings> {
  static constexpr std::string_view NAME = "TrackingSettings";
  static constexpr std::array FIELDS{
      field<&TrackingSettings::activity>("activity"),
      field<&TrackingSettings::screenshots>("screenshots"),
      field<&TrackingSettings::idle_minutes>("idle_minutes", Presence::Nullable)};
};

template <>
struct Record<ApiError> {
  static constexpr std::string_view NAME = "ApiError";
  static constexpr std::array FIELDS{field<&ApiError::code>("code"),
                                     field<&ApiError::message>("message")};
};

template <>
struct Record<ScreenshotRef> {
  static constexpr std::string_view NAME = "ScreenshotRef";
  static constexpr std::array FIELDS{field<&ScreenshotRef::id>("id"),
                                     field<&ScreenshotRef::taken_at>("taken_at")};
};

// At '{'. Unknown keys are checked and skipped; at the closing brace, the
// first required field not seen is missing.
template <class R>
bool read_object(Reader& r, R& out) {
  constexpr auto& FIELDS = Record<R>::FIELDS;
  std::bitset<FIELDS.size()> seen;
  r.advance();
  if (!r.skip_ws_value()) return false;
  if (r.peek() != '}') {
    for (;;) {
      if (r.peek() != '"') return r.fail(r.position(), "expected a string key");
      const char* const key_at = r.position();
      std::string_view key;
      if (!r.read_str(key)) return false;
      std::size_t index = 0;
      while (index < FIELDS.size() && FIELDS[index].key != key) ++index;
      if (!r.skip_ws_value()) return false;
      if (r.peek() != ':') return r.fail(r.position(), "expected `:`");
      r.advance();
      if (index == FIELDS.size()) {
        if (!r.skip_value()) return false;
      } else {
        if (seen[index]) {
          return r.fail(key_at, "duplicate field `" + std::string(FIELDS[index].key) + "`");
        }
        seen[index] = true;
        if (!FIELDS[index].read(r, out)) return false;
      }
      if (!r.skip_ws_value()) return false;
      if (r.peek() == '}') break;
      if (r.peek() != ',') return r.fail(r.position(), "expected `,` or `}`");
      if (!r.after_comma('}')) return false;
    }
  }
  for (std::size_t i = 0; i < FIELDS.size(); ++i) {
    if (FIELDS[i].presence == Presence::Required && !seen[i]) {
      return r.fail(r.position(), "missing field `" + std::string(FIELDS[i].key) + "`");
    }
  }
  r.advance();
  return true;
}

// At '['. The elements are the fields in order; surplus elements are never
// skipped: the first one fails the record.
template <class R>
bool read_array(Reader& r, R& out) {
  constexpr auto& FIELDS = Record<R>::FIELDS;
  std::size_t shortest = FIELDS.size();  // every field takes its element ...
  while (shortest > 0 && FIELDS[shortest - 1].presence == Presence::Defaulted) --shortest;
  std::size_t n = 0;
  r.advance();
  if (!r.skip_ws_value()) return false;
  if (r.peek() != ']') {
    for (;;) {
      if (n == FIELDS.size()) return r.fail(r.position(), "trailing content");
      if (!FIELDS[n].read(r, out) || !r.skip_ws_value()) return false;
      ++n;
      if (r.peek() == ']') break;
      if (r.peek() != ',') return r.fail(r.position(), "expected `,` or `]`");
      if (!r.after_comma(']')) return false;
    }
  }
  if (n < shortest) {  // ... but defaulted ones at the end
    return r.fail(r.position(), "invalid length " + std::to_string(n) + ", expected struct " +
                                    std::string(Record<R>::NAME) + " with " +
                                    std::to_string(FIELDS.size()) +
                                    (FIELDS.size() == 1 ? " element" : " elements"));
  }
  r.advance();
  return true;
}

template <class R>
requires requires { Record<R>::FIELDS; }
bool read(Reader& r, R& out) {
  if (!r.skip_ws_value()) return false;
  if (r.peek() == '{') return read_object(r, out);
  if (r.peek() == '[') return read_array(r, out);
  return r.fail_type("struct " + std::string(Record<R>::NAME));
}

}  // namespace
}  // namespace json_detail

std::string to_string(const DecodeError& e) {
  return e.message + " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
}

template <class T>
nuvoplenk::Result<T, DecodeError> decode(std::string_view text) {
  if (text.data() == nullptr) text = std::string_view("");  // no position may be null
  json_detail::Reader r(text);
  T value{};
  if (json_detail::read(r, value)) {
    r.skip_ws();
    if (r.at_end()) return value;
    r.fail(r.position(), "trailing content");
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
