// Compact request bodies and the stored secret. Keys are fixed ASCII names,
// so they are written as they are; only values go through the escaping.
#include <charconv>
#include <cstdint>
#include <string>

#include "plenk_client/json.hpp"

namespace plenk_client {
namespace {

// The longest 64-bit value, -9223372036854775808, takes 20 characters, so the 24-byte buffer
// cannot run out and the error code needs no check. to_chars writes no terminating zero, which is
// why the text is appended up to `res.ptr`.
void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

// Appends `text` as a quoted JSON string. `run` marks the first byte not yet copied, so stretches
// that need no escape go out in one piece. Bytes from 0x7F up pass through unchanged, which keeps
// UTF-8 text as UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For the text a"b this copies the a, the switch then writes the backslash and quote, and
    // `run` already points at the b.
    out.append(run, p);
    run = p + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out.append("u00");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
  }
  // The loop copies only when it meets a byte to escape, so whatever follows the last one is still
  // pending here.
  out.append(run, end);
  out.push_back('"');
}

std::string_view to_string(Platform p) {
  switch (p) {
    case Platform::Ios:
      return "ios";
    case Platform::Android:
      return "android";
    case Platform::Macos:
      return "macos";
    case Platform::Windows:
      return "windows";
    case Platform::Linux:
      return "linux";
  }
  // Reached only with a value that is none of the enumerators. Having no default in the switch
  // lets the compiler warn when a new platform is left out.
  return "windows";
}

std::string to_json(const LoginRequest& r) {
  std::string out;
  // The 64 covers the fixed part exactly at its longest: 49 bytes of keys and punctuation, 8
  // quotes around the four values and 7 for "android" or "windows". Escapes in the values can
  // still make the string grow.
  out.reserve(64 + r.email.size() + r.password.size() + r.device_name.size());
  out += "{\"email\":";
  append_json_string(out, r.email);
  out += ",\"password\":";
  append_json_string(out, r.password);
  out += ",\"device_name\":";
  append_json_string(out, r.device_name);
  out += ",\"platform\":";
  append_json_string(out, to_string(r.platform));
  out.push_back('}');
  return out;
}

std::string to_json(const RefreshRequest& r) {
  std::string out;
  out += "{\"refresh_token\":";
  append_json_string(out, r.refresh_token);
  out.push_back('}');
  return out;
}

std::string to_json(const ClockInRequest& r) {
  std::string out;
  out += "{\"request_id\":";
  append_json_string(out, r.request_id);
  out.push_back('}');
  return out;
}

std::string to_json(const TimeRange& r) {
  std::string out;
  out += "{\"from\":";
  append_int(out, r.from);
  out += ",\"to\":";
  append_int(out, r.to);
  out.push_back('}');
  return out;
}

// The tracker's counters are unsigned; the service takes them as signed
// 32-bit numbers.
std::string to_json(const ActivityBlock& r) {
  std::string out;
  out += "{\"block_at\":";
  append_int(out, r.block_at);
  out += ",\"active_seconds\":";
  append_int(out, static_cast<std::int32_t>(r.active_seconds));
  out += ",\"tracked_seconds\":";
  append_int(out, static_cast<std::int32_t>(r.tracked_seconds));
  out.push_back('}');
  return out;
}

nuvoplenk::Result<std::string, JsonWriteError> stored_to_json(const Stored& s) {
  std::string out;
  out.reserve(128);
  out.push_back('{');
  // The key takes the same path as a value here; it has nothing to escape, so it comes out merely
  // quoted.
  append_json_string(out, "refresh_token");
  out.push_back(':');
  append_json_string(out, s.refresh_token);
  out.push_back('}');
  return out;
}

}  // namespace plenk_client
