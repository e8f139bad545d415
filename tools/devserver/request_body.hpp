#pragma once
// Reading request bodies as a strict server does: the content type must be
// JSON, the body one object with exactly the known keys (none missing, none
// repeated, none unknown) and values of the right type and range. Anything
// else is a 400 (415 for the content type) with a message that names the
// fault.
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nuvoplenk/result.hpp"
#include "options.hpp"
#include "plenk_client/records.hpp"
#include "reply.hpp"

namespace devserver {

template <class T>
using BodyResult = nuvoplenk::Result<T, Reply>;

BodyResult<plenk_client::LoginRequest> read_login(std::string_view content_type,
                                                  std::string_view body);
BodyResult<plenk_client::RefreshRequest> read_refresh(std::string_view content_type,
                                                      std::string_view body);
// request_id must be a hyphenated UUID.
BodyResult<plenk_client::ClockInRequest> read_clock_in(std::string_view content_type,
                                                       std::string_view body);
// from must not lie after to.
BodyResult<plenk_client::TimeRange> read_time_range(std::string_view content_type,
                                                    std::string_view body);
// block_at on a 10-minute boundary, 0 <= active_seconds <= tracked_seconds <= 600.
BodyResult<plenk_client::ActivityBlock> read_activity(std::string_view content_type,
                                                      std::string_view body);
// The clock-out's body: the JSON value null and nothing else.
BodyResult<std::monostate> read_null(std::string_view content_type, std::string_view body);
// Requests that carry no body: refused when one was sent.
BodyResult<std::monostate> read_no_body(bool sent);

// The fault endpoint's {"fail":[rule...],"stall":[rule...]}, both optional.
BodyResult<std::pair<std::vector<FailRule>, std::vector<StallRule>>> read_faults(
    std::string_view content_type, std::string_view body);

// 8-4-4-4-12 hexadecimal digits.
bool is_uuid(std::string_view text);

// The media type of a Content-Type value is `type` (given in lower case);
// parameters such as charset are allowed.
bool is_media_type(std::string_view content_type, std::string_view type);
bool is_json_type(std::string_view content_type);

}  // namespace devserver
