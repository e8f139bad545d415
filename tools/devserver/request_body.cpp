#include "request_body.hpp"

#include <simdjson.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "plenk_client/json.hpp"

namespace devserver {

namespace {

using nuvoplenk::unexpected;
using simdjson::dom::element;
using simdjson::dom::element_type;

Reply invalid(std::string message) { return api_error(400, "invalid_body", message); }

// An error text for one value, or none when it was taken.
using Taker = std::function<std::optional<std::string>(element)>;

struct Field {
  std::string_view key;
  Taker take;
  bool seen = false;
};

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

Taker text_into(std::string& out, std::string_view key) {
  return [&out, key](element v) -> std::optional<std::string> {
    std::string_view s;
    if (v.get_string().get(s) != simdjson::SUCCESS) return quoted(key) + " must be a text";
    out = std::string(s);
    return std::nullopt;
  };
}

Taker int_into(std::int64_t& out, std::string_view key, std::int64_t min, std::int64_t max) {
  return [&out, key, min, max](element v) -> std::optional<std::string> {
    std::int64_t n = 0;
    if (v.type() != element_type::INT64 || v.get_int64().get(n) != simdjson::SUCCESS || n < min ||
        n > max) {
      return quoted(key) + " must be a whole number from " + std::to_string(min) + " to " +
             std::to_string(max);
    }
    out = n;
    return std::nullopt;
  };
}

constexpr std::int64_t MIN_I64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX_I64 = std::numeric_limits<std::int64_t>::max();

std::optional<Reply> check_json_type(std::string_view content_type) {
  if (is_json_type(content_type)) return std::nullopt;
  return api_error(415, "unsupported_media_type",
                   "The body must be sent as \"Content-Type: application/json\".");
}

std::optional<Reply> parse(std::string_view body, simdjson::dom::parser& parser, element& doc) {
  if (body.empty()) return invalid("The body is empty; a JSON value is expected.");
  // simdjson reads a little past the end of its input: it gets a padded copy.
  const simdjson::padded_string padded(body);
  if (auto err = parser.parse(padded).get(doc); err != simdjson::SUCCESS) {
    return invalid(std::string("The body is not valid JSON: ") + simdjson::error_message(err));
  }
  return std::nullopt;
}

// One JSON object whose keys are exactly `fields`, each value handed to its
// taker.
std::optional<Reply> read_object(std::string_view content_type, std::string_view body,
                                 std::vector<Field>& fields, bool all_required = true) {
  if (auto bad = check_json_type(content_type)) return bad;
  simdjson::dom::parser parser;
  element doc;
  if (auto bad = parse(body, parser, doc)) return bad;
  simdjson::dom::object object;
  if (doc.get_object().get(object) != simdjson::SUCCESS) {
    return invalid("The body must be a JSON object.");
  }
  for (auto [key, value] : object) {
    Field* field = nullptr;
    for (Field& f : fields) {
      if (f.key == key) field = &f;
    }
    if (field == nullptr) return invalid("unknown field " + quoted(key));
    if (field->seen) return invalid("duplicate field " + quoted(key));
    field->seen = true;
    if (auto fault = field->take(value)) return invalid(*fault);
  }
  if (all_required) {
    for (const Field& f : fields) {
      if (!f.seen) return invalid("missing field " + quoted(f.key));
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_media_type(std::string_view content_type, std::string_view type) {
  std::string_view found = content_type.substr(0, content_type.find(';'));
  while (!found.empty() && (found.back() == ' ' || found.back() == '\t')) found.remove_suffix(1);
  if (found.size() != type.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(found[i])) != type[i]) return false;
  }
  return true;
}

bool is_json_type(std::string_view content_type) {
  return is_media_type(content_type, "application/json");
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

BodyResult<plenk_client::LoginRequest> read_login(std::string_view content_type,
                                                  std::string_view body) {
  plenk_client::LoginRequest r;
  std::string platform;
  std::vector<Field> fields = {{"email", text_into(r.email, "email")},
                               {"password", text_into(r.password, "password")},
                               {"device_name", text_into(r.device_name, "device_name")},
                               {"platform", text_into(platform, "platform")}};
  if (auto bad = read_object(content_type, body, fields)) return unexpected(std::move(*bad));
  using plenk_client::Platform;
  bool known = false;
  for (Platform p :
       {Platform::Ios, Platform::Android, Platform::Macos, Platform::Windows, Platform::Linux}) {
    if (plenk_client::to_string(p) == platform) {
      r.platform = p;
      known = true;
    }
  }
  if (!known) {
    return unexpected(invalid(
        "`platform` must be one of \"ios\", \"android\", \"macos\", \"windows\", \"linux\""));
  }
  if (r.device_name.empty()) return unexpected(invalid("`device_name` must not be empty"));
  return r;
}

BodyResult<plenk_client::RefreshRequest> read_refresh(std::string_view content_type,
                                                      std::string_view body) {
  plenk_client::RefreshRequest r;
  std::vector<Field> fields = {{"refresh_token", text_into(r.refresh_token, "refresh_token")}};
  if (auto bad = read_object(content_type, body, fields)) return unexpected(std::move(*bad));
  return r;
}

BodyResult<plenk_client::ClockInRequest> read_clock_in(std::string_view content_type,
                                                       std::string_view body) {
  plenk_client::ClockInRequest r;
  std::vector<Field> fields = {{"request_id", text_into(r.request_id, "request_id")}};
  if (auto bad = read_object(content_type, body, fields)) return unexpected(std::move(*bad));
  if (!is_uuid(r.request_id)) return unexpected(invalid("`request_id` must be a UUID"));
  return r;
}

BodyResult<plenk_client::TimeRange> read_time_range(std::string_view content_type,
                                                    std::string_view body) {
  plenk_client::TimeRange r;
  std::vector<Field> fields = {{"from", int_into(r.from, "from", MIN_I64, MAX_I64)},
                               {"to", int_into(r.to, "to", MIN_I64, MAX_I64)}};
  if (auto bad = read_object(content_type, body, fields)) return unexpected(std::move(*bad));
  if (r.from > r.to) return unexpected(invalid("`from` must not lie after `to`"));
  return r;
}

BodyResult<plenk_client::ActivityBlock> read_activity(std::string_view content_type,
                                                      std::string_view body) {
  std::int64_t block_at = 0;
  std::int64_t active = 0;
  std::int64_t tracked = 0;
  std::vector<Field> fields = {{"block_at", int_into(block_at, "block_at", MIN_I64, MAX_I64)},
                               {"active_seconds", int_into(active, "active_seconds", 0, 600)},
                               {"tracked_seconds", int_into(tracked, "tracked_seconds", 0, 600)}};
  if (auto bad = read_object(content_type, body, fields)) return unexpected(std::move(*bad));
  if (block_at % 600'000 != 0) {
    return unexpected(invalid("`block_at` must be the start of a 10-minute block"));
  }
  if (active > tracked) {
    return unexpected(invalid("`active_seconds` must not exceed `tracked_seconds`"));
  }
  return plenk_client::ActivityBlock{block_at, static_cast<std::uint32_t>(active),
                                     static_cast<std::uint32_t>(tracked)};
}

BodyResult<std::monostate> read_null(std::string_view content_type, std::string_view body) {
  if (auto bad = check_json_type(content_type)) return unexpected(std::move(*bad));
  simdjson::dom::parser parser;
  element doc;
  if (auto bad = parse(body, parser, doc)) return unexpected(std::move(*bad));
  if (!doc.is_null()) return unexpected(invalid("The body must be the JSON value null."));
  return std::monostate{};
}

BodyResult<std::monostate> read_no_body(bool sent) {
  if (sent) return unexpected(invalid("This request takes no body."));
  return std::monostate{};
}

BodyResult<std::pair<std::vector<FailRule>, std::vector<StallRule>>> read_faults(
    std::string_view content_type, std::string_view body) {
  std::vector<FailRule> fails;
  std::vector<StallRule> stalls;
  auto rules = [](auto& out, auto parse_rule, std::string_view key) -> Taker {
    return [&out, parse_rule, key](element v) -> std::optional<std::string> {
      simdjson::dom::array list;
      if (v.get_array().get(list) != simdjson::SUCCESS) {
        return quoted(key) + " must be a list of texts";
      }
      for (element item : list) {
        std::string_view text;
        if (item.get_string().get(text) != simdjson::SUCCESS) {
          return quoted(key) + " must be a list of texts";
        }
        auto rule = parse_rule(text);
        if (!rule) return rule.error();
        out.push_back(*rule);
      }
      return std::nullopt;
    };
  };
  std::vector<Field> fields = {{"fail", rules(fails, parse_fail_rule, "fail")},
                               {"stall", rules(stalls, parse_stall_rule, "stall")}};
  if (auto bad = read_object(content_type, body, fields, /*all_required=*/false)) {
    return unexpected(std::move(*bad));
  }
  return std::pair{std::move(fails), std::move(stalls)};
}

}  // namespace devserver
