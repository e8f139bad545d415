#pragma once
// The service's records: what its replies are read into, what the program
// keeps in the credential store, and the request bodies and queries it sends.
// Plain values; fields in declaration order (the order of the array form and
// of the written keys).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plenk_client {

enum class Role { Owner, Manager, Worker };

struct User {
  std::string id;
  std::string email;
  std::string name;
  bool email_verified = false;
  bool operator==(const User&) const = default;
};

struct Company {
  std::string id;
  std::string name;
  Role role = Role::Worker;
  bool operator==(const Company&) const = default;
};

struct TimeSession {
  std::string id;
  std::string company_id;
  std::string user_id;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  bool operator==(const TimeSession&) const = default;
};

struct ActiveSession {
  TimeSession session;
  std::string company_name;
  bool operator==(const ActiveSession&) const = default;
};

struct DaySession {
  TimeSession session;
  std::int64_t duration_ms = 0;
  bool operator==(const DaySession&) const = default;
};

struct DayBreak {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t duration_ms = 0;
  bool operator==(const DayBreak&) const = default;
};

struct WorkDay {
  std::string company_id;
  std::string user_id;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t as_of = 0;
  std::int64_t worked_ms = 0;
  std::int64_t break_ms = 0;
  std::vector<DaySession> sessions;
  std::vector<DayBreak> breaks;
  bool operator==(const WorkDay&) const = default;
};

struct TrackingSettings {
  bool activity = false;
  bool screenshots = false;
  std::optional<std::int32_t> idle_minutes;
  bool operator==(const TrackingSettings&) const = default;
};

struct MobileAuth {
  User user;
  std::string session_id;
  std::string access_token;
  std::int64_t access_expires_at = 0;
  std::string refresh_token;
  std::int64_t session_expires_at = 0;
  bool operator==(const MobileAuth&) const = default;
};

struct ApiError {
  std::string code;
  std::string message;
  bool operator==(const ApiError&) const = default;
};

struct ScreenshotRef {
  std::string id;
  std::int64_t taken_at = 0;
  bool operator==(const ScreenshotRef&) const = default;
};

// The credential-store secret: {"refresh_token":"..."}.
struct Stored {
  std::string refresh_token;
  bool operator==(const Stored&) const = default;
};

// ---- Request records ------------------------------------------------------

enum class Platform { Ios, Android, Macos, Windows, Linux };

struct LoginRequest {
  std::string email;
  std::string password;
  std::string device_name;
  Platform platform = Platform::Windows;
};

struct RefreshRequest {
  std::string refresh_token;
};

struct ClockInRequest {
  std::string request_id;
};

struct TimeRange {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// One 10-minute block of activity. The tracker counts in unsigned 32-bit
// numbers (0 to 600); they are written as signed 32-bit JSON integers.
struct ActivityBlock {
  std::int64_t block_at = 0;
  std::uint32_t active_seconds = 0;
  std::uint32_t tracked_seconds = 0;
  bool operator==(const ActivityBlock&) const = default;
};

struct DayQuery {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::optional<std::string> user_id;
};

struct ScreenshotQuery {
  std::int64_t taken_at = 0;
  std::string request_id;
};

}  // namespace plenk_client
