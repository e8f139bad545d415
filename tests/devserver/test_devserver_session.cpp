// The development service driven by the program's own jobs: sign-in, the
// company data load, clocking in and out with a request id, and the tokens:
// expiry, refresh with rotation, restore and sign-out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backend/clock_jobs.hpp"
#include "backend/company_data.hpp"
#include "backend/screenshot_upload.hpp"
#include "backend/session_jobs.hpp"
#include "devserver/devserver_test_support.hpp"
#include "nuvoplenk/clock.hpp"
#include "plenk_client/api_client.hpp"
#include "plenk_client/json.hpp"

namespace {

using namespace devserver_test;
using backend::ClockAction;
using plenk_client::ApiClient;
using plenk_client::Company;
using plenk_client::Role;

constexpr std::chrono::year_month_day TODAY{std::chrono::year(2026) / 11 / 1};

class SessionFlowTest : public DevServerTest {
 protected:
  void TearDown() override {
    if (server_) forget_entry(server_->url());
  }
  DevServer& start(std::vector<std::string> args = {}) {
    server_ = std::make_unique<DevServer>(std::move(args));
    EXPECT_TRUE(server_->ready()) << server_->log();
    return *server_;
  }
  backend::Session sign_in() {
    auto s = run(backend::login(server_->url(), EMAIL, PASSWORD));
    if (!s) {
      ADD_FAILURE() << "sign-in: " << to_string(s.error());
      std::abort();
    }
    return std::move(s).value();
  }
  // A data load for a day around now.
  nuvoplenk::Result<backend::CompanyData> load(const backend::Session& s,
                                               std::optional<std::string> selected = {}) {
    const std::int64_t now = nuvoplenk::now_unix_ms();
    return run(backend::load_company_data_job(s, s.user.id, std::move(selected), now - 43'200'000,
                                              now + 43'200'000, TODAY));
  }
  backend::SessionTokens tokens_of(const backend::Session& s) {
    auto r =
        run([](backend::Session s) -> asio::awaitable<nuvoplenk::Result<backend::SessionTokens>> {
          co_return co_await s.tokens();
        }(s));
    return r ? *r : backend::SessionTokens{};
  }
  ApiClient raw(std::optional<std::string> token = std::nullopt) {
    auto c = ApiClient::create(server_->url(), std::move(token));
    EXPECT_TRUE(c);
    return std::move(c).value();
  }

  std::unique_ptr<DevServer> server_;
};

TEST_F(SessionFlowTest, SignInLoadAndClockInOnceAndOut) {
  DevServer& server = start();

  EXPECT_EQ(api_failure(run(backend::login(server.url(), EMAIL, "wrong"))),
            (ApiFailure{401, "invalid_credentials"}));
  backend::Session s = sign_in();
  EXPECT_EQ(s.user.name, "Dana Demo");

  // Not clocked in: the first company is chosen, with its policy.
  auto data = load(s);
  ASSERT_TRUE(data) << to_string(data.error());
  EXPECT_EQ(data->companies,
            (std::vector<Company>{{"c-northwind", "Northwind Studio", Role::Worker},
                                  {"c-harbor", "Harbor Logistics", Role::Owner},
                                  {"c-summit", "Summit Advisory", Role::Manager}}));
  EXPECT_FALSE(data->active_session);
  EXPECT_EQ(data->selected_company, "c-northwind");
  EXPECT_EQ(data->settings, (plenk_client::TrackingSettings{true, true, 3}));
  EXPECT_EQ(data->today.worked_ms, 0);
  auto harbor = load(s, "c-harbor");
  ASSERT_TRUE(harbor);
  EXPECT_EQ(harbor->settings, (plenk_client::TrackingSettings{true, false, std::nullopt}));

  // The same request id twice makes one period.
  const std::string request_id = backend::random_request_id();
  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_in("c-northwind", request_id))));
  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_in("c-northwind", request_id))));
  {
    auto st = state(server);
    ASSERT_EQ(count((*st)["periods"]), 1u);
    EXPECT_EQ(std::string_view((*st)["periods"].at(0)["request_id"]), request_id);
  }
  // Another clock-in while the period runs is refused, whatever the company.
  EXPECT_EQ(api_failure(run(backend::clock_job(
                s, ClockAction::clock_in("c-harbor", backend::random_request_id())))),
            (ApiFailure{409, "already_clocked_in"}));

  // The running period decides the company, over the selection.
  data = load(s, "c-harbor");
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->active_session);
  EXPECT_EQ(data->active_session->company_name, "Northwind Studio");
  EXPECT_EQ(data->selected_company, "c-northwind");
  const std::string period = data->active_session->session.id;

  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_out("c-northwind", period))));
  EXPECT_EQ(api_failure(run(backend::clock_job(s, ClockAction::clock_out("c-northwind", period)))),
            (ApiFailure{409, "not_clocked_in"}));
  EXPECT_EQ(api_failure(run(backend::clock_job(s, ClockAction::clock_out("c-harbor", period)))),
            (ApiFailure{404, "session_not_found"}));
  // The old request id still names that period, ended now: no new one.
  ASSERT_TRUE(run(backend::clock_job(s, ClockAction::clock_in("c-northwind", request_id))));

  data = load(s);
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->active_session);
  auto day = run(s.with_client([](ApiClient& c) {
    const std::int64_t now = nuvoplenk::now_unix_ms();
    return c.work_day("c-northwind", now - 3'600'000, now + 3'600'000, "u-dana");
  }));
  ASSERT_TRUE(day) << to_string(day.error());
  ASSERT_EQ(day->sessions.size(), 1u);
  EXPECT_EQ(day->sessions[0].session.id, period);
  EXPECT_TRUE(day->sessions[0].session.ended_at);
  EXPECT_EQ(day->worked_ms, day->sessions[0].duration_ms);
  EXPECT_EQ(count((*state(server))["periods"]), 1u);
}

TEST_F(SessionFlowTest, ShortAccessTokensAreRefreshedRotatedAndRevoked) {
  // Below 60 s left, every request of the session refreshes first.
  DevServer& server = start({"--access-ttl", "30s"});
  backend::Session s = sign_in();
  const backend::SessionTokens first = tokens_of(s);

  ASSERT_TRUE(load(s));
  const backend::SessionTokens now = tokens_of(s);
  EXPECT_NE(now.access_token, first.access_token);
  EXPECT_NE(now.refresh_token, first.refresh_token);
  // companies, active session, tracking settings, work day: a refresh each.
  EXPECT_EQ(std::int64_t((*state(server))["sign_ins"].at(0)["refreshes"]), 4);
  EXPECT_EQ(entry_secret(server.url()), plenk_client::stored_to_json({now.refresh_token}).value());

  // Rotation: the tokens given out before no longer work.
  EXPECT_EQ(api_failure(run_here(raw().refresh(first.refresh_token))),
            (ApiFailure{401, "invalid_refresh_token"}));
  EXPECT_EQ(api_failure(run_here(raw(first.access_token).companies())),
            (ApiFailure{401, "invalid_token"}));

  // The next start restores the session from the stored refresh token.
  auto restored = run(backend::restore_session(server.url()));
  ASSERT_TRUE(restored) << to_string(restored.error());
  ASSERT_TRUE(restored->has_value());
  EXPECT_EQ((**restored).user.id, "u-dana");
  const backend::SessionTokens kept = tokens_of(**restored);

  // Sign-out ends the sign-in at the service: neither token works afterwards.
  ASSERT_TRUE(run(backend::logout_job(**restored)));
  EXPECT_EQ(api_failure(run_here(raw().refresh(kept.refresh_token))),
            (ApiFailure{401, "invalid_refresh_token"}));
  EXPECT_EQ(api_failure(run_here(raw(kept.access_token).companies())),
            (ApiFailure{401, "invalid_token"}));
  EXPECT_FALSE((*state(server))["sign_ins"].at(0)["signed_out_at"].is_null());
  auto again = run(backend::restore_session(server.url()));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
}

TEST_F(SessionFlowTest, AnExpiredAccessTokenIsRefused) {
  // Tokens that have expired when issued: every request meets an expired one.
  start({"--access-ttl", "0s"});
  auto auth = run_here(raw().login({EMAIL, PASSWORD, "test (desktop)", {}}));
  ASSERT_TRUE(auth);
  EXPECT_EQ(api_failure(run_here(raw(auth->access_token).companies())),
            (ApiFailure{401, "token_expired"}));
  // Through the session the refresh comes first, and still the request meets
  // an expired token: the load fails with the 401 that ends a session.
  backend::Session s = sign_in();
  EXPECT_EQ(api_failure(load(s)), (ApiFailure{401, "token_expired"}));
}

}  // namespace
