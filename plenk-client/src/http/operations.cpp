// The twelve operations of the service's API. Ids sent by the service are
// put into paths as single encoded segments, so that no id can reach another
// path or add a query; an id that is a dot segment fails the operation
// before anything is sent.
#include <string>

#include "plenk_client/api_client.hpp"

namespace plenk_client {

namespace {

ClientResult<std::string> company_path(std::string_view company_id, std::string_view rest) {
  auto segment = path_segment(company_id);
  if (!segment) return segment;
  return "/api/companies/" + std::move(segment).value() + std::string(rest);
}

// An operation that fails before it sends.
template <class T>
ClientTask<T> refused(ClientError error) {
  co_return nuvoplenk::unexpected(std::move(error));
}

}  // namespace

ClientTask<MobileAuth> ApiClient::login(const LoginRequest& request) const {
  return post_json<MobileAuth>("/api/auth/mobile/login", request);
}

ClientTask<MobileAuth> ApiClient::refresh(std::string_view refresh_token) const {
  return post_json<MobileAuth>("/api/auth/mobile/refresh",
                               RefreshRequest{std::string(refresh_token)});
}

ClientTask<void> ApiClient::logout() const {
  return send_checked(request("POST", "/api/auth/logout"));
}

ClientTask<std::vector<Company>> ApiClient::companies() const {
  return send_json<std::vector<Company>>(request("GET", "/api/companies"));
}

ClientTask<TimeSession> ApiClient::clock_in(std::string_view company_id,
                                            std::string_view request_id) const {
  auto path = company_path(company_id, "/clock-in");
  if (!path) return refused<TimeSession>(std::move(path).error());
  return post_json<TimeSession>(*path, ClockInRequest{std::string(request_id)});
}

ClientTask<TimeSession> ApiClient::clock_out(std::string_view company_id,
                                             std::string_view session_id) const {
  auto session = path_segment(session_id);
  if (!session) return refused<TimeSession>(std::move(session).error());
  auto path = company_path(company_id, "/sessions/" + *session + "/clock-out");
  if (!path) return refused<TimeSession>(std::move(path).error());
  return post_json<TimeSession>(*path, JsonNull{});
}

ClientTask<std::optional<ActiveSession>> ApiClient::active_session() const {
  return send_json<std::optional<ActiveSession>>(request("GET", "/api/me/active-session"));
}

ClientTask<WorkDay> ApiClient::work_day(std::string_view company_id, std::int64_t from,
                                        std::int64_t to, std::optional<std::string> user_id) const {
  auto path = company_path(company_id, "/day");
  if (!path) return refused<WorkDay>(std::move(path).error());
  std::vector<RequestBuilder::QueryPair> query{{"from", std::to_string(from)},
                                               {"to", std::to_string(to)}};
  if (user_id) query.emplace_back("user_id", std::move(*user_id));
  return send_json<WorkDay>(request("GET", *path).query(query));
}

ClientTask<TrackingSettings> ApiClient::tracking_settings(std::string_view company_id) const {
  auto path = company_path(company_id, "/tracking");
  if (!path) return refused<TrackingSettings>(std::move(path).error());
  return send_json<TrackingSettings>(request("GET", *path));
}

ClientTask<void> ApiClient::post_activity(std::string_view company_id,
                                          const ActivityBlock& block) const {
  auto path = company_path(company_id, "/activity");
  if (!path) return refused<void>(std::move(path).error());
  return send_checked(request("POST", *path).json(to_json(block)));
}

ClientTask<ScreenshotRef> ApiClient::upload_screenshot(std::string_view company_id,
                                                       std::int64_t taken_at,
                                                       std::string_view request_id,
                                                       std::span<const std::uint8_t> jpeg) const {
  auto path = company_path(company_id, "/activity/screenshots");
  if (!path) return refused<ScreenshotRef>(std::move(path).error());
  return send_json<ScreenshotRef>(
      request("POST", *path)
          .query({{"taken_at", std::to_string(taken_at)}, {"request_id", std::string(request_id)}})
          .header("Content-Type", "application/octet-stream")
          .body(std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())));
}

ClientTask<void> ApiClient::remove_time(std::string_view company_id, std::int64_t from,
                                        std::int64_t to) const {
  auto path = company_path(company_id, "/time/remove");
  if (!path) return refused<void>(std::move(path).error());
  return send_checked(request("POST", *path).json(to_json(TimeRange{from, to})));
}

}  // namespace plenk_client
