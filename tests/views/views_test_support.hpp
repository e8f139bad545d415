#pragma once
// For the tests of the main window: the app tests' fixture (headless Qt, the
// seams' doubles, TrackerApp against the fake service and the real Secret
// Service) with the built-in fonts, a signed-in session to put in place, and
// the state set straight into TrackerApp's fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "app/app_test_support.hpp"
#include "backend/session_jobs.hpp"
#include "views/fonts.hpp"
#include "views/view_state.hpp"

namespace views_test {

using namespace app_test;
using nuvoplenk::app::IdlePrompt;
using nuvoplenk::app::SignedIn;
using nuvoplenk::app::SignedOut;

// 2023-11-14T09:00:00Z; TZ is UTC in these tests.
inline constexpr std::int64_t NINE = 1'699'952'400'000;
inline constexpr std::int64_t HOUR = 3'600'000;
inline constexpr std::int64_t MINUTE = 60'000;

class ViewsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    if (IsSkipped()) return;
    static const bool fonts = [] {
      nuvoplenk::views::register_bundled_fonts();
      return true;
    }();
    (void)fonts;
    clock().set(NINE);
  }

  void TearDown() override {
    AppTest::TearDown();
    if (session_server_ && std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      session_test::clear_entry(*session_server_);
    }
  }

  // A TrackerApp whose restore has run (no stored session: signed out), so
  // nothing of its own changes the state the test sets next.
  TrackerApp& started(const std::string& server) {
    TrackerApp& a = start(server);
    EXPECT_TRUE(wait_until([&] { return std::holds_alternative<SignedOut>(a.auth); }));
    a.error.reset();
    return a;
  }
  TrackerApp& started() { return started(svc.base_url()); }

  // Signed in as "Ann" with a session of its own (never used for requests).
  void sign_in(TrackerApp& a) {
    if (!session_) {
      session_server_ = session_test::dead_server();
      auto s = session_test::run(backend::store_session(
          *session_server_, session_test::auth("access", "refresh", FAR_EXPIRY)));
      ASSERT_TRUE(s) << to_string(s.error());
      session_ = std::move(s).value();
    }
    a.auth = SignedIn{*session_};
    a.busy = false;
  }

  static plenk_client::Company company(std::string id, std::string name,
                                       plenk_client::Role role = plenk_client::Role::Worker) {
    return plenk_client::Company{std::move(id), std::move(name), role};
  }

  static plenk_client::ActiveSession running(std::string company_id, std::string name,
                                             std::int64_t started_at) {
    plenk_client::ActiveSession s;
    s.session.id = "s-run";
    s.session.company_id = std::move(company_id);
    s.session.user_id = "u1";
    s.session.started_at = started_at;
    s.company_name = std::move(name);
    return s;
  }

 private:
  std::optional<std::string> session_server_;
  std::optional<backend::Session> session_;
};

}  // namespace views_test
