#pragma once
// The service's state and its twelve operations. Everything lives in memory
// behind one mutex, except the screenshots, which are JPEG files in the data
// folder. Each operation checks, in this order: the bearer token, the
// company and the caller's membership, then the request's own content (which
// the HTTP layer has read and hands over as a value or the reply for its
// fault), then the operation's rules; the first failure is the reply.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "faults.hpp"
#include "jpeg_check.hpp"
#include "plenk_client/records.hpp"
#include "reply.hpp"
#include "request_body.hpp"

namespace devserver {

struct ServiceConfig {
  std::chrono::milliseconds access_ttl{0};
  std::chrono::milliseconds refresh_ttl{0};
  std::string demo_password;
  std::filesystem::path data_dir;
};

// The largest screenshot the desktop program sends, in bytes and pixels.
inline constexpr std::size_t MAX_SCREENSHOT_BYTES = 1'900'000;
inline constexpr int MAX_SCREENSHOT_WIDTH = 2'560;
inline constexpr int MAX_SCREENSHOT_HEIGHT = 720;

// A screenshot upload as the HTTP layer has checked it.
struct Upload {
  plenk_client::ScreenshotQuery query;
  std::string_view jpeg;
  JpegSize size;
};

class Service {
 public:
  explicit Service(ServiceConfig config);

  // The "Authorization" header as received; none when it is absent.
  using Bearer = std::optional<std::string_view>;
  using NoBody = BodyResult<std::monostate>;

  Reply login(const BodyResult<plenk_client::LoginRequest>& body);
  Reply refresh(const BodyResult<plenk_client::RefreshRequest>& body);
  Reply logout(Bearer auth, const NoBody& body);
  Reply companies(Bearer auth, const NoBody& body);
  Reply active_session(Bearer auth, const NoBody& body);
  Reply clock_in(Bearer auth, std::string_view company_id,
                 const BodyResult<plenk_client::ClockInRequest>& body);
  Reply clock_out(Bearer auth, std::string_view company_id, std::string_view session_id,
                  const NoBody& null_body);
  Reply work_day(Bearer auth, std::string_view company_id,
                 const BodyResult<plenk_client::DayQuery>& query);
  Reply tracking(Bearer auth, std::string_view company_id, const NoBody& body);
  Reply activity(Bearer auth, std::string_view company_id,
                 const BodyResult<plenk_client::ActivityBlock>& body);
  Reply screenshot(Bearer auth, std::string_view company_id, const BodyResult<Upload>& upload);
  Reply remove_time(Bearer auth, std::string_view company_id,
                    const BodyResult<plenk_client::TimeRange>& body);

  // What has been received: JSON for tests, a page for people. Neither shows
  // a token or a password.
  std::string state_json(const Faults& faults) const;
  std::string page_html(const Faults& faults) const;
  // The bytes of a received screenshot, by its id.
  std::optional<std::string> screenshot_bytes(std::string_view id) const;

  // The start-up lines that name the demo accounts and companies.
  std::vector<std::string> describe_demo() const;

 private:
  struct Account {
    plenk_client::User user;
    std::string password;
  };
  struct CompanyRecord {
    std::string id;
    std::string name;
    plenk_client::TrackingSettings settings;
  };
  struct Membership {
    std::string company_id;
    std::string user_id;
    plenk_client::Role role;
  };
  struct SignIn {
    std::string session_id;
    std::string user_id;
    std::string device_name;
    std::string platform;
    std::string access_token;
    std::string refresh_token;
    std::int64_t signed_in_at = 0;
    std::int64_t access_expires_at = 0;
    std::int64_t refresh_expires_at = 0;
    int refreshes = 0;
    std::optional<std::int64_t> signed_out_at;
  };
  struct Period {
    plenk_client::TimeSession session;
    std::optional<std::string> request_id;  // the clock-in's; none for a part split off
  };
  struct BlockRecord {
    std::int64_t active_seconds = 0;
    std::int64_t tracked_seconds = 0;
    int posts = 0;
    std::int64_t last_posted_at = 0;
  };
  // (company id, user id, block start)
  using BlockKey = std::tuple<std::string, std::string, std::int64_t>;
  struct Screenshot {
    std::string id;
    std::string company_id;
    std::string user_id;
    std::string request_id;
    std::int64_t taken_at = 0;
    std::int64_t received_at = 0;
    std::size_t bytes = 0;
    JpegSize size;
    std::filesystem::path file;
  };
  struct Removal {
    std::string company_id;
    std::string user_id;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t at = 0;
    int blocks_removed = 0;
  };
  struct Member {
    const CompanyRecord* company;
    plenk_client::Role role;
    std::string user_id;
  };

  // All of these run with mutex_ held.
  nuvoplenk::Result<SignIn*, Reply> authenticate(Bearer auth);
  // The token's user and that user's membership of the company: the first
  // checks of every company operation, in their order.
  nuvoplenk::Result<Member, Reply> member(Bearer auth, std::string_view company_id);
  const Account* account(std::string_view user_id) const;
  const CompanyRecord* company(std::string_view id) const;
  Period* running_period(const std::string& user_id);
  std::string issue_token(std::string_view prefix);
  plenk_client::MobileAuth grant(SignIn& s, std::int64_t now);

  ServiceConfig config_;
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::vector<CompanyRecord> companies_;
  std::vector<Membership> memberships_;  // a user's companies are listed in this order
  std::vector<SignIn> sign_ins_;
  std::vector<Period> periods_;
  std::map<std::pair<std::string, std::string>, std::string>
      clock_ins_;  // (user, request id) -> period
  std::map<BlockKey, BlockRecord> blocks_;
  std::vector<Screenshot> screenshots_;
  std::map<std::pair<std::string, std::string>, std::string>
      uploads_;  // (user, request id) -> shot
  std::vector<Removal> removals_;
  std::uint64_t next_sign_in_ = 1;
  std::uint64_t next_period_ = 1;
};

}  // namespace devserver
