// The company-data load: the choice of the company, the request sequence and
// the day totals, and what bad replies do to it.
#include "backend/company_data.hpp"

#include <limits>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backend/session_test_support.hpp"

namespace {

using namespace session_test;
using namespace std::chrono_literals;
using backend::CompanyData;
using backend::DayTotals;
using plenk_client::Company;
using plenk_client::Role;

constexpr std::chrono::year_month_day DATE{2024y / std::chrono::March / 5};
// TO is 86'400'000 above FROM, one day in milliseconds. Read as Unix time, FROM is 23:00 UTC on 4
// March, which is midnight of DATE one hour east of UTC. The load receives all three values
// separately, so they have to be kept in step by hand.
constexpr std::int64_t FROM = 1'709'593'200'000;
constexpr std::int64_t TO = 1'709'679'600'000;

// The missing end is what makes the period a running one.
plenk_client::ActiveSession running_in(const std::string& company) {
  return {{"s-run", company, "u1", 1000, std::nullopt}, "Name"};
}

// The company of a running period wins, listed or not. Next comes the selection, if its id is in
// the list, then the first listed company. With an empty list and no running period the result is
// none, even when something was selected.
TEST(ChooseCompany, RulesInOrder) {
  // The second company has the id b and the name B, so selecting "B" and getting "a" shows that
  // neither the name nor another letter case is matched.
  const std::vector<Company> ab = {{"a", "A", Role::Worker}, {"b", "B", Role::Owner}};
  struct Case {
    const char* name;
    std::vector<Company> companies;
    std::optional<plenk_client::ActiveSession> active;
    std::optional<std::string> selected;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"running period wins over selection", ab, running_in("b"), "a", "b"},
      {"running period in an unlisted company", ab, running_in("z"), "a", "z"},
      {"running period with an empty list", {}, running_in("z"), std::nullopt, "z"},
      {"listed selection", ab, std::nullopt, "b", "b"},
      {"selection compared byte for byte", ab, std::nullopt, "B", "a"},
      {"selection no longer listed", ab, std::nullopt, "gone", "a"},
      {"no selection", ab, std::nullopt, std::nullopt, "a"},
      {"nothing at all", {}, std::nullopt, "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backend::choose_company(c.companies, c.active, c.selected), c.expected);
  }
}

// Only periods with an end add to the worked time: 1'000 + 2'500 + 0 = 3'500, while the 50'000 of
// s2 is left out. The break time is taken from break_ms, so 900'000 stands here even though no
// breaks are listed.
TEST(DayTotalsFromWorkDay, RunningPeriodIsNotCountedAndBreaksAreCounted) {
  plenk_client::WorkDay day;
  day.worked_ms = 999;  // not used: the sum comes from the periods
  day.break_ms = 900'000;
  day.sessions = {{{"s1", "c", "u", 0, 100}, 1'000},
                  {{"s2", "c", "u", 0, std::nullopt}, 50'000},
                  {{"s3", "c", "u", 0, 200}, 2'500},
                  {{"s4", "c", "u", 0, 300}, 0}};
  EXPECT_EQ(backend::day_totals(day, DATE), (DayTotals{3'500, 900'000, 0, DATE}));
  // The count is the length of the break list and is independent of break_ms.
  day.breaks = {{0, 1, 1}, {2, 3, 1}};
  EXPECT_EQ(backend::day_totals(day, DATE).break_count, 2u);
}

// The durations are the service's numbers; a sum past the 64-bit range stops
// at the limit instead of overflowing.
TEST(DayTotalsFromWorkDay, HugeDurationsSaturate) {
  plenk_client::WorkDay day;
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  day.sessions = {{{"s1", "c", "u", 0, 1}, max}, {{"s2", "c", "u", 0, 1}, max}};
  EXPECT_EQ(backend::day_totals(day, DATE).worked_ms, max);
  // Negative durations are added as they come, so the sum needs a lower limit too: min plus -1
  // stays at min.
  day.sessions = {{{"s1", "c", "u", 0, 1}, min}, {{"s2", "c", "u", 0, 1}, -1}};
  EXPECT_EQ(backend::day_totals(day, DATE).worked_ms, min);
}

class CompanyDataTest : public SessionTest {
 protected:
  // Each call signs in a new session, so no token state carries over from one load to the next.
  // Only the selection varies; the user, the range and the date are fixed.
  nuvoplenk::Result<CompanyData> load(std::optional<std::string> selected) {
    auto s = signed_in(3'600'000);
    return run(backend::load_company_data_job(s, "u1", std::move(selected), FROM, TO, DATE));
  }

  // Sets the replies to the two requests that open a load. An active period of "null" means that
  // nothing is running.
  void script(const std::string& companies, const std::string& active) {
    svc.reply("GET", "/api/companies", 200, companies);
    svc.reply("GET", "/api/me/active-session", 200, active);
  }

  // Paths come without their query, in the order of arrival, and cover the whole test, not just
  // the latest load.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests()) out.push_back(r.path);
    return out;
  }

  // Both lists are pasted in as raw JSON text. The worked_ms of 77 matches no expected total, so a
  // load that used it instead of summing the periods would be noticed.
  static std::string work_day_json(const std::string& sessions, const std::string& breaks,
                                   std::int64_t break_ms = 0) {
    return R"({"company_id":"c","user_id":"u1","from":1,"to":2,"as_of":2,"worked_ms":77,)"
           R"("break_ms":)" +
           std::to_string(break_ms) + R"(,"sessions":)" + sessions + R"(,"breaks":)" + breaks + "}";
  }
};

// Without a company there is nothing to ask settings or a day for, so the load stops after two
// requests. The zero totals still carry the date.
TEST_F(CompanyDataTest, NoCompaniesAndNoRunningPeriodSendsTwoRequests) {
  script("[]", "null");
  auto r = load(std::nullopt);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(*r, (CompanyData{{}, std::nullopt, std::nullopt, std::nullopt, {0, 0, 0, DATE}}));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/companies", "/api/me/active-session"}));
}

TEST_F(CompanyDataTest, FullLoadInOrderWithTheDayQuery) {
  script(R"([{"id":"c1","name":"Acme","role":"worker"},{"id":"c2","name":"Beta","role":"owner"}])",
         "null");
  svc.reply("GET", "/api/companies/c2/tracking", 200,
            R"({"activity":true,"screenshots":false,"idle_minutes":5})");
  svc.reply("GET", "/api/companies/c2/day", 200,
            work_day_json("[{\"session\":" + time_session_json("s1", "c2", 5000) +
                              ",\"duration_ms\":4000},{\"session\":" +
                              time_session_json("s2", "c2") + ",\"duration_ms\":123456}]",
                          R"([{"start":1,"end":2,"duration_ms":1}])", 60'000));
  auto r = load("c2");
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->companies.size(), 2u);
  EXPECT_EQ(r->selected_company, "c2");
  EXPECT_EQ(r->settings, (plenk_client::TrackingSettings{true, false, 5}));
  // Only s1 has an end, so its 4'000 counts and the 123'456 of s2 does not. The 60'000 comes from
  // break_ms, not from the listed break's duration of 1, and that one break gives the count.
  EXPECT_EQ(r->today, (DayTotals{4'000, 60'000, 1, DATE}));
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/api/companies", "/api/me/active-session",
                                      "/api/companies/c2/tracking", "/api/companies/c2/day"}));
  // The day is requested last, so the last request is the one whose query shows the range and the
  // user.
  auto day = svc.last_request();
  EXPECT_EQ(day.query,
            "from=" + std::to_string(FROM) + "&to=" + std::to_string(TO) + "&user_id=u1");
  for (const auto& req : svc.requests()) {
    EXPECT_EQ(req.header("Authorization"), "Bearer access-0");
  }
}

// The running period overrides the selection of c1. Since c9 is not in the list, the load has no
// role for it and skips the tracking request, but still asks for the day.
TEST_F(CompanyDataTest, RunningPeriodInAnUnlistedCompanyGetsNoSettings) {
  script(R"([{"id":"c1","name":"Acme","role":"worker"}])",
         R"({"session":)" + time_session_json("s9", "c9") + R"(,"company_name":"Gone"})");
  svc.reply("GET", "/api/companies/c9/day", 200, work_day_json("[]", "[]"));
  auto r = load("c1");
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->selected_company, "c9");
  ASSERT_TRUE(r->active_session);
  EXPECT_EQ(r->active_session->company_name, "Gone");
  EXPECT_EQ(r->settings, std::nullopt);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/companies", "/api/me/active-session",
                                               "/api/companies/c9/day"}));
}

TEST_F(CompanyDataTest, ManagerGetsNoSettingsButTheDay) {
  // The role may arrive in the object form as well.
  script(R"([{"id":"c1","name":"Acme","role":{"manager":null}}])", "null");
  svc.reply("GET", "/api/companies/c1/day", 200, work_day_json("[]", "[]", 900'000));
  // The selection is not listed, so the load falls back to c1. As a manager's company it gets no
  // tracking request, while workers and owners do get one in the other tests.
  auto r = load("gone");
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->selected_company, "c1");
  EXPECT_EQ(r->settings, std::nullopt);
  EXPECT_EQ(r->today, (DayTotals{0, 900'000, 0, DATE}));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/companies", "/api/me/active-session",
                                               "/api/companies/c1/day"}));
}

// A failure anywhere ends the load with that ClientError; nothing after it is
// sent and nothing of the earlier replies is returned.
TEST_F(CompanyDataTest, FirstFailureEndsTheLoad) {
  struct Case {
    const char* failing;
    std::uint16_t status;
    // The count includes the failing request: when tracking answers 403 it is the third one, and
    // the day is never asked for.
    std::size_t requests;
  };
  for (const Case& c :
       {Case{"/api/companies", 401, 1}, Case{"/api/me/active-session", 500, 2},
        Case{"/api/companies/c1/tracking", 403, 3}, Case{"/api/companies/c1/day", 500, 4}}) {
    SCOPED_TRACE(c.failing);
    // Replies stay in place between cases, so all four paths are cleared before the good replies
    // are set again and one of them is replaced by the failure.
    for (const char* p : {"/api/companies", "/api/me/active-session", "/api/companies/c1/tracking",
                          "/api/companies/c1/day"}) {
      svc.clear("GET", p);
    }
    script(R"([{"id":"c1","name":"Acme","role":"worker"}])", "null");
    // The settings leave out idle_minutes, which is accepted: the last case gets past them to the
    // day request.
    svc.reply("GET", "/api/companies/c1/tracking", 200, R"({"activity":true,"screenshots":true})");
    svc.reply("GET", "/api/companies/c1/day", 200, work_day_json("[]", "[]"));
    svc.clear("GET", c.failing);
    svc.reply("GET", c.failing, c.status, api_error_json("nope", "Not now"));
    // The service counts requests over all cases, so each case measures only its own increase.
    const std::size_t before = svc.request_count();

    auto r = load(std::nullopt);
    ASSERT_FALSE(r);
    const auto* ce = client_error(r.error());
    ASSERT_NE(ce, nullptr) << to_string(r.error());
    EXPECT_EQ(ce->api_status(), c.status);
    EXPECT_EQ(to_string(r.error()), "nope: Not now");
    EXPECT_EQ(svc.request_count() - before, c.requests);
  }
}

// Hostile or broken 2xx replies end the job with an Http error: no crash, no
// partial data, and no token in the error text.
TEST_F(CompanyDataTest, MalformedRepliesAreHttpErrors) {
  // Besides plain rubbish, these cover an unknown role, a repeated key, an object in place of the
  // list and 100'001 open brackets, which must be refused without exhausting the stack. The last
  // body starts with a valid empty list; if the rest were ignored, it would pass as having no
  // companies.
  const std::vector<std::string> bodies = {
      "",
      "not json",
      R"([{"id":"c1","name":"Acme","role":"worker"})",  // truncated
      R"([{"id":"c1","name":"Acme","role":"boss"}])",
      R"([{"id":"c1","name":"Acme","role":"worker","id":"c2"}])",
      R"({"id":"c1"})",
      "[" + std::string(100000, '['),
      R"([{"id":1e999,"name":"Acme","role":"worker"}])",
      "<html><body>Welcome to the captive portal</body></html>",
      "[]garbage",
  };
  for (const std::string& body : bodies) {
    // Cut short because the nested body is over 100'000 characters long.
    SCOPED_TRACE(body.substr(0, 60));
    svc.clear("GET", "/api/companies");
    svc.reply("GET", "/api/companies", 200, body);
    auto r = load(std::nullopt);
    ASSERT_FALSE(r);
    const auto* ce = client_error(r.error());
    ASSERT_NE(ce, nullptr);
    EXPECT_NE(ce->http(), nullptr) << to_string(r.error());
    const std::string text = to_string(r.error());
    EXPECT_EQ(text.find("access-0"), std::string::npos) << text;
    EXPECT_EQ(text.find("refresh-0"), std::string::npos) << text;
  }
  // Numbers out of range in the later replies fail just the same.
  svc.clear("GET", "/api/companies");
  script(R"([{"id":"c1","name":"Acme","role":"worker"}])", "null");
  // 2147483648 is one more than a signed 32-bit integer holds; it has to be refused, not wrapped
  // to a negative number.
  svc.reply("GET", "/api/companies/c1/tracking", 200,
            R"({"activity":true,"screenshots":true,"idle_minutes":2147483648})");
  auto r = load(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(client_error(r.error())->http(), nullptr);
  // The settings must be valid again, or the load would end before it reaches the day reply under
  // test.
  svc.clear("GET", "/api/companies/c1/tracking");
  svc.reply("GET", "/api/companies/c1/tracking", 200, R"({"activity":true,"screenshots":true})");
  // The duration is beyond the 64-bit range. Saturation applies only to sums of decoded values; a
  // single number that does not fit fails the decoding.
  svc.reply("GET", "/api/companies/c1/day", 200,
            work_day_json("[{\"session\":" + time_session_json("s1", "c1", 5) +
                              ",\"duration_ms\":99999999999999999999}]",
                          "[]"));
  r = load(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_NE(client_error(r.error())->http(), nullptr);
}

}  // namespace
