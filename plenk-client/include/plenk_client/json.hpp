#pragma once
// Reading replies into records and writing request bodies.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuvoplenk/result.hpp"
#include "plenk_client/records.hpp"

namespace plenk_client {

// A decoding failure: the reader's message and where in the text it was
// found. Lines end at line feeds; the column counts characters (not bytes)
// from the start of the line; both start at 1. The place is the start of the
// offending value or key, the closing bracket of a record that lacks fields,
// or the end of the text when it ends too soon.
struct DecodeError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const DecodeError&) const = default;
};
// "{message} at line {line} column {column}"
std::string to_string(const DecodeError& e);

// Reads one whole text (a reply body or the stored secret) as T: one value
// from the start, then nothing but whitespace. T is one of MobileAuth,
// std::vector<Company>, std::optional<ActiveSession>, TrackingSettings,
// WorkDay, TimeSession, ScreenshotRef, ApiError, Stored.
template <class T>
nuvoplenk::Result<T, DecodeError> decode(std::string_view text);

// Compact JSON bodies, keys in declaration order.
std::string to_json(const LoginRequest& r);
std::string to_json(const RefreshRequest& r);
std::string to_json(const ClockInRequest& r);
std::string to_json(const TimeRange& r);
std::string to_json(const ActivityBlock& r);

// The wire text of a platform ("ios", "android", "macos", "windows", "linux").
std::string_view to_string(Platform p);

// The JSON writer's failure (it cannot occur for text input).
struct JsonWriteError {
  std::string message;
};
inline std::string to_string(const JsonWriteError& e) { return e.message; }

// {"refresh_token":"..."}, built in a buffer that starts with room for 128 bytes.
nuvoplenk::Result<std::string, JsonWriteError> stored_to_json(const Stored& s);

// Appends `text` as a JSON string (quotes included) with the exact escaping
// of the service's bodies.
void append_json_string(std::string& out, std::string_view text);

}  // namespace plenk_client
