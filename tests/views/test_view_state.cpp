// What the window shows for a given state, without widgets: the screen, its
// texts and its enabled, selected and dimmed flags.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "activity/activity_tracker.hpp"
#include "app/tracker_app.hpp"
#include "views/view_state.hpp"
#include "views_test_support.hpp"

namespace {

using namespace views_test;
namespace views = nuvoplenk::views;
using nuvoplenk::app::DEFAULT_SERVER;
using plenk_client::Role;

using ViewOf = ViewsTest;

// Returns the screen held in v as type S. If v holds another screen, it records a non-fatal
// failure with the variant's index and returns an empty S, so the calling test goes on to its
// other checks. The reference points into v: it ends with v and must not be used after v is
// assigned again.
template <class S>
const S& screen_of(const views::ViewState& v) {
  const S* s = std::get_if<S>(&v.screen);
  if (s == nullptr) {
    ADD_FAILURE() << "another screen: index " << v.screen.index();
    // Static because a reference to it leaves the function; a plain local would be gone by then.
    static const S none{};
    return none;
  }
  return *s;
}

// Uses start() and leaves auth untouched, since the other tests here set auth by hand and so get
// past this screen.
TEST_F(ViewOf, ConnectingShowsTheLineAndNoUser) {
  TrackerApp& a = start();  // the restore has not run yet
  const views::ViewState v = views::view_of(a, NINE);
  EXPECT_TRUE(std::holds_alternative<views::ConnectingScreen>(v.screen));
  EXPECT_FALSE(v.user_name);
}

TEST_F(ViewOf, SignInCard) {
  struct Case {
    const char* name;
    std::string server;
    bool busy;
    std::optional<std::string> error;
    views::SignInScreen want;
  };
  // The server line depends on comparing the configured address with this one, so the cases build
  // on the constant and don't repeat its text.
  const std::string builtin(DEFAULT_SERVER);
  std::string upper = builtin;
  // std::toupper is undefined for negative values other than EOF, and char may be signed, hence
  // the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each expected screen lists the error banner, the button (label, two flags, the last one being
  // disabled) and the server line. An error of nullopt and an error of "" are different inputs:
  // the first gives no banner, the second an empty one.
  const std::vector<Case> cases = {
      {"built-in address: no server line",
       builtin,
       false,
       std::nullopt,
       {std::nullopt, {"Sign in", false, false}, std::nullopt}},
      {"busy: relabelled and disabled",
       builtin,
       true,
       std::nullopt,
       {std::nullopt, {"Signing in…", false, true}, std::nullopt}},
      {"another address",
       "http://127.0.0.1:8080",
       false,
       std::nullopt,
       {std::nullopt, {"Sign in", false, false}, "Server: http://127.0.0.1:8080"}},
      {"the built-in address in capitals is another address",
       upper,
       false,
       std::nullopt,
       {std::nullopt, {"Sign in", false, false}, "Server: " + upper}},
      {"an error",
       builtin,
       false,
       "Enter your email and password.",
       {"Enter your email and password.", {"Sign in", false, false}, std::nullopt}},
      {"an empty error still makes the banner",
       builtin,
       false,
       "",
       {"", {"Sign in", false, false}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerApp& a = start(c.server);
    // Setting auth directly replaces waiting for the restore; without it the view would still be
    // the connecting screen.
    a.auth = SignedOut{};
    a.busy = c.busy;
    a.error = c.error;
    const views::ViewState v = views::view_of(a, NINE);
    EXPECT_EQ(screen_of<views::SignInScreen>(v), c.want);
    EXPECT_FALSE(v.user_name);
  }
}

TEST_F(ViewOf, FirstCompanyScreenWithoutCompaniesOrPeriod) {
  TrackerApp& a = start();
  sign_in(a);
  a.busy = true;
  // busy is set while signed in with no companies, so the flag must reach this screen and not only
  // the sign-in and clock buttons.
  views::ViewState v = views::view_of(a, NINE);
  EXPECT_EQ(v.user_name, "Ann");
  EXPECT_EQ(screen_of<views::FirstCompanyScreen>(v),
            (views::FirstCompanyScreen{std::nullopt, true}));

  // A view doesn't follow later changes to the app, so view_of has to run again after each change
  // of state.
  a.busy = false;
  a.error = "Can't reach NuvoPlenk. Check your connection and try again.";
  v = views::view_of(a, NINE);
  EXPECT_EQ(screen_of<views::FirstCompanyScreen>(v), (views::FirstCompanyScreen{a.error, false}));

  // Clocked in with the list still empty: the clock screen.
  a.active_session = running("c1", "Acme", NINE - HOUR);
  v = views::view_of(a, NINE);
  const auto& clock = screen_of<views::ClockScreen>(v);
  EXPECT_EQ(clock.clock.company, "Acme");
  // The company list is still empty here, and an empty list gives no list on the clock screen,
  // just as a single company does.
  EXPECT_FALSE(clock.companies);
}

TEST_F(ViewOf, ClockCard) {
  struct Case {
    const char* name;
    // Runs after the sign-in and the one-company list are in place, so a case states only what
    // differs from that start.
    std::function<void(TrackerApp&)> set;
    std::int64_t now;
    views::ClockCardView want;
  };
  const views::ButtonState clock_in{"Clock in", false, false};
  const views::ButtonState clock_out{"Clock out", true, false};
  // Expected values in order: clocked in, timer, company line, today's total, break text, button.
  // Cases that set neither a selection nor a running period expect an empty company line, even
  // though the list holds Acme.
  const std::vector<Case> cases = {
      {"one company, selected, not clocked in",
       [](TrackerApp& a) { a.selected_company = "c1"; },
       NINE,
       {false, "00:00:00", "Acme", "0h 00m", std::nullopt, clock_in}},
      {"a selection not in the list gives an empty company line",
       [](TrackerApp& a) { a.selected_company = "gone"; },
       NINE,
       {false, "00:00:00", "", "0h 00m", std::nullopt, clock_in}},
      {"clocked in 1:02:05, the running part added to today",
       [](TrackerApp& a) {
         // 3'725'000 ms is 1 h 2 min 5 s, which the timer shows in full.
         a.active_session = running("c1", "Acme Bakery", NINE - 3'725'000);
         // 5'580'000 ms is 1 h 33 min. With the running 3'725'000 that makes 9'305'000 ms, or 2 h
         // 35 min 5 s, and the total drops the seconds: "2h 35m".
         a.today.worked_ms = 5'580'000;
       },
       NINE,
       {true, "01:02:05", "Acme Bakery", "2h 35m", std::nullopt, clock_out}},
      {"a start after now reads zero",
       [](TrackerApp& a) { a.active_session = running("c1", "Acme", NINE + 5 * MINUTE); },
       NINE,
       {true, "00:00:00", "Acme", "0h 00m", std::nullopt, clock_out}},
      {"a period from before midnight: the timer from its start, today from midnight",
       [](TrackerApp& a) { a.active_session = running("c1", "Acme", NINE - 10 * HOUR); },
       NINE,
       {true, "10:00:00", "Acme", "9h 00m", std::nullopt, clock_out}},
      {"100 hours and more print in full",
       [](TrackerApp& a) { a.active_session = running("c1", "Acme", NINE - 100 * HOUR - 61'000); },
       NINE,
       {true, "100:01:01", "Acme", "9h 00m", std::nullopt, clock_out}},
      {"a start at the far past saturates instead of overflowing",
       [](TrackerApp& a) {
         // NINE minus the smallest int64 doesn't fit in 64 bits, so the elapsed time stops at the
         // largest int64 of milliseconds, which prints as 2562047788015:12:55.
         a.active_session = running("c1", "Acme", std::numeric_limits<std::int64_t>::min());
         // Today's total must saturate separately: the running part since midnight is 9 hours, and
         // adding it to the largest int64 would overflow too.
         a.today.worked_ms = std::numeric_limits<std::int64_t>::max();
       },
       NINE,
       {true, "2562047788015:12:55", "Acme", "2562047788015h 12m", std::nullopt, clock_out}},
      {"one break",
       [](TrackerApp& a) {
         // A count of 1 picks the singular "break"; 900'000 ms is 15 minutes.
         a.today.break_count = 1;
         a.today.break_ms = 900'000;
       },
       NINE,
       {false, "00:00:00", "", "0h 00m", "· 1 break 0h 15m", clock_in}},
      {"two breaks; a negative total reads zero",
       [](TrackerApp& a) {
         // The count alone decides that the break text appears, so it stays even though the
         // negative break time is shown as 0h 00m.
         a.today.break_count = 2;
         a.today.break_ms = -5;
         a.today.worked_ms = -HOUR;
       },
       NINE,
       {false, "00:00:00", "", "0h 00m", "· 2 breaks 0h 00m", clock_in}},
      {"busy, not clocked in",
       [](TrackerApp& a) { a.busy = true; },
       NINE,
       {false, "00:00:00", "", "0h 00m", std::nullopt, {"Clocking in…", false, true}}},
      {"busy while clocked in",
       [](TrackerApp& a) {
         // Starting exactly at now gives zero elapsed time, which leaves the button as the point
         // of this case.
         a.active_session = running("c1", "Acme", NINE);
         a.busy = true;
       },
       NINE,
       {true, "00:00:00", "Acme", "0h 00m", std::nullopt, {"Clocking out…", true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerApp& a = start();
    sign_in(a);
    // Set before c.set so that a case could still replace the list.
    a.companies = {company("c1", "Acme")};
    c.set(a);
    const views::ViewState v = views::view_of(a, c.now);
    const auto& screen = screen_of<views::ClockScreen>(v);
    EXPECT_EQ(screen.clock, c.want);
    EXPECT_FALSE(screen.companies);  // one company: no list
  }
}

TEST_F(ViewOf, IdlePrompt) {
  TrackerApp& a = start();
  sign_in(a);
  a.companies = {company("c1", "Acme")};
  // The prompt shows although no period is running. Its 30 minutes come from its own start and
  // end; the view is taken at 10:00, which doesn't affect the text.
  a.idle_prompt = IdlePrompt{NINE, NINE + 30 * MINUTE};
  views::ViewState v = views::view_of(a, NINE + HOUR);
  // Fatal on purpose: the next check dereferences the optional.
  ASSERT_TRUE(screen_of<views::ClockScreen>(v).idle_prompt);
  EXPECT_EQ(*screen_of<views::ClockScreen>(v).idle_prompt,
            (views::IdlePromptView{"No activity from 9:00 AM to 9:30 AM (0h 30m). Keep this time, "
                                   "or remove it from your hours?",
                                   false}));

  // Noon and midnight on the 12-hour clock; an end before the start reads 0h 00m.
  a.idle_prompt = IdlePrompt{NINE + 3 * HOUR, NINE - 9 * HOUR};
  a.busy = true;
  v = views::view_of(a, NINE + HOUR);
  EXPECT_EQ(*screen_of<views::ClockScreen>(v).idle_prompt,
            (views::IdlePromptView{"No activity from 12:00 PM to 12:00 AM (0h 00m). Keep this "
                                   "time, or remove it from your hours?",
                                   true}));

  // In another zone the times are local.
  set_zone("America/New_York");
  // 13:05 and 13:06 UTC. New York is five hours behind in November, so the text reads 8:05 AM and
  // 8:06 AM.
  a.idle_prompt = IdlePrompt{NINE + 4 * HOUR + 5 * MINUTE, NINE + 4 * HOUR + 6 * MINUTE};
  v = views::view_of(a, NINE + HOUR);
  EXPECT_EQ(screen_of<views::ClockScreen>(v).idle_prompt->text,
            "No activity from 8:05 AM to 8:06 AM (0h 01m). Keep this time, or remove it from "
            "your hours?");
}

TEST_F(ViewOf, ActivityNoticeFollowsTheTrackersSettings) {
  const std::string host = views::default_server_host();
  ASSERT_FALSE(host.empty());
  // The host is the built-in address without its scheme; the notices below end with it.
  EXPECT_EQ(std::string(DEFAULT_SERVER), "https://" + host);

  TrackerApp& a = start();
  sign_in(a);
  a.companies = {company("c1", "Acme")};
  a.active_session = running("c1", "Acme", NINE);
  // Being clocked in isn't enough for a notice; without a tracker there is none. The view is a
  // temporary that lives until the end of this statement, so the field has to be read within it.
  EXPECT_FALSE(screen_of<views::ClockScreen>(views::view_of(a, NINE)).activity_notice);

  a.tracker = nuvoplenk::activity::ActivityTracker::create("c1", {true, false, 5});
  EXPECT_EQ(screen_of<views::ClockScreen>(views::view_of(a, NINE)).activity_notice,
            "Your company tracks activity level while you're clocked in. Never keystrokes, apps "
            "or websites. See and remove it at " +
                host + ".");

  // The second flag adds the screenshot wording. Missing idle support then appends its own
  // sentence and leaves the rest of the notice as it was.
  a.tracker = nuvoplenk::activity::ActivityTracker::create("c1", {true, true, 5});
  a.idle_supported = false;
  EXPECT_EQ(screen_of<views::ClockScreen>(views::view_of(a, NINE)).activity_notice,
            "Your company tracks activity level and a screenshot every 10 minutes while you're "
            "clocked in. Never keystrokes, apps or websites. See and remove it at " +
                host + ". This desktop doesn't report idle time, so activity isn't measured.");
}

TEST_F(ViewOf, CompanyListFromTwoCompanies) {
  TrackerApp& a = start();
  sign_in(a);
  a.companies = {company("c1", "Acme", Role::Owner), company("c2", "Globex", Role::Manager),
                 company("c3", "Initech", Role::Worker)};
  a.selected_company = "c2";

  views::ViewState v = views::view_of(a, NINE);
  // auto makes a copy, so this list stays valid when v is assigned again below.
  auto list = screen_of<views::ClockScreen>(v).companies;
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->switch_hint);
  // Row values in order: id, name, role, selected, dimmed, selectable. The selected row isn't
  // selectable, as choosing it again would change nothing.
  EXPECT_EQ(list->rows,
            (std::vector<views::CompanyRowView>{{"c1", "Acme", "Owner", false, false, true},
                                                {"c2", "Globex", "Manager", true, false, false},
                                                {"c3", "Initech", "Worker", false, false, true}}));
  EXPECT_EQ(screen_of<views::ClockScreen>(v).clock.company, "Globex");

  // Clocked in (in another company than the selection): the hint, every
  // unselected row dimmed, none selectable; the company line is the period's.
  a.active_session = running("c3", "Initech", NINE);
  v = views::view_of(a, NINE);
  list = screen_of<views::ClockScreen>(v).companies;
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->switch_hint);
  EXPECT_EQ(list->rows,
            (std::vector<views::CompanyRowView>{{"c1", "Acme", "Owner", false, true, false},
                                                {"c2", "Globex", "Manager", true, false, false},
                                                {"c3", "Initech", "Worker", false, true, false}}));
  EXPECT_EQ(screen_of<views::ClockScreen>(v).clock.company, "Initech");

  // No selection: nothing selected, every row selectable.
  a.active_session.reset();
  // Both resets are needed: a running period makes every row unselectable, and a selection makes
  // its own row so.
  a.selected_company.reset();
  list = screen_of<views::ClockScreen>(views::view_of(a, NINE)).companies;
  ASSERT_TRUE(list);
  for (const auto& row : list->rows) EXPECT_TRUE(row.selectable && !row.selected) << row.id;
}

// Milliseconds are cut off, not rounded, so 59'999 still reads 59 seconds. Hours are padded to two
// digits but never cut or wrapped into days, and a negative time reads zero.
TEST_F(ViewOf, TimerText) {
  EXPECT_EQ(views::timer_text(0), "00:00:00");
  EXPECT_EQ(views::timer_text(999), "00:00:00");
  EXPECT_EQ(views::timer_text(59'999), "00:00:59");
  EXPECT_EQ(views::timer_text(3'599'000), "00:59:59");
  EXPECT_EQ(views::timer_text(99 * HOUR + 3'599'000), "99:59:59");
  EXPECT_EQ(views::timer_text(100 * HOUR), "100:00:00");
  EXPECT_EQ(views::timer_text(-1), "00:00:00");
}

}  // namespace
