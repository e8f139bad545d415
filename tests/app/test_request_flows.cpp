// The request flows through TrackerApp's own handlers, against the fake
// service and the real Secret Service: restore, sign-in, data load, clock in
// and out, company choice, idle time, the ended session, sign-out, the tray
// commands and the web links.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "app/tracker_app.hpp"
#include "app_test_support.hpp"
#include "backend/company_data.hpp"
#include "platform/credential_store.hpp"
#include "support/credential_faults.hpp"

namespace {

using namespace app_test;
using namespace std::chrono;
using nuvoplenk::app::SignedIn;
using nuvoplenk::app::SignedOut;
using nuvoplenk::app::TrayState;
using session_test::api_error_json;
using session_test::entry_secret;
using session_test::set_entry;
using session_test::stored_json;
namespace faults = test_support::credential_faults;

// Not the opposite of signed_in: right after the start auth holds Connecting, and then both of
// these are false. A wait has to name the state it wants.
bool signed_out(const TrackerApp& a) { return std::holds_alternative<SignedOut>(a.auth); }
bool signed_in(const TrackerApp& a) { return std::holds_alternative<SignedIn>(a.auth); }

// sys_days counts whole days since 1970-01-01, and the LL factor makes the arithmetic 64 bits
// wide. For 2023-11-14 that is 19675 days, so 19675 * 86'400 * 1000 = 1'699'920'000'000.
std::int64_t utc_ms(year_month_day d, int hour = 0) {
  return (sys_days(d).time_since_epoch().count() * 86'400LL + hour * 3600) * 1000;
}

// Selecting everything first makes the edit replace the old content instead of adding to it. An
// empty text therefore clears the field, which the tests use to get an empty password.
void type_into(nuvoplenk::input::TextInput& field, std::string_view text) {
  field.select_all();
  field.replace_range(std::nullopt, text);
}

// Waits for the result of a job started outside the app (a request made on
// the app's session, to see what the service got before it).
void run_on_session(const backend::Session& s) {
  auto r = session_test::run(
      s.with_client([](plenk_client::ApiClient& c) { return c.active_session(); }));
  EXPECT_TRUE(r);
}

using Flows = AppTest;

// ---- restore ---------------------------------------------------------------------

TEST_F(Flows, RestoreTurnsTheStoredSessionIntoASignInAndALoad) {
  TrackerApp& a = start_signed_in();
  ASSERT_TRUE(signed_in(a));
  EXPECT_EQ(a.user_name(), "Ann");
  EXPECT_EQ(entry_secret(svc.base_url()), stored_json("refresh-1"));
  EXPECT_EQ(a.companies.size(), 1u);
  EXPECT_EQ(a.selected_company, "c1");
  EXPECT_EQ(a.settings, (plenk_client::TrackingSettings{true, false, 5}));
  EXPECT_EQ(a.today.date, year_month_day{2023y / November / 14});
  EXPECT_FALSE(a.tracker);  // not clocked in
  EXPECT_FALSE(a.error);
  // The day asked for is today's local day (UTC here).
  const auto day = svc.requests("GET", company_path("c1", "/day"));
  ASSERT_EQ(day.size(), 1u);
  // Both ends are local midnights in Unix ms, here from=1699920000000 and to=1700006400000, one
  // day of 86'400'000 ms apart.
  EXPECT_EQ(day[0].query, "from=" + std::to_string(utc_ms(2023y / November / 14)) + "&to=" +
                              std::to_string(utc_ms(2023y / November / 15)) + "&user_id=u1");
}

TEST_F(Flows, RestoreThatFailsShowsTheSignInFormWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> shown;
    // Only a token the service refuses costs the stored entry. When the service fails or the store
    // is locked the entry must survive, because the session in it may still be good.
    bool entry_kept;
  };
  const std::vector<Case> cases = {
      {"refused token: nothing to restore",
       [&] { set_reply("POST", REFRESH, 401, api_error_json("invalid_token", "Expired")); },
       std::nullopt, false},
      {"service fails", [&] { set_reply("POST", REFRESH, 503, api_error_json("down", "Down")); },
       "Down", true},
      {"store locked",
       [&] {
         // Fails nothing but reads. The entry itself stays in the store, so the case can still
         // find it at the end.
         faults::set_hook([](faults::Operation op, const std::string&,
                             const std::string&) -> std::optional<platform::CredentialStoreError> {
           if (op != faults::Operation::Read) return std::nullopt;
           return platform::CredentialStoreError{platform::CredentialStoreError::Kind::Locked,
                                                 "The keyring is locked"};
         });
       },
       "Couldn't use this computer's password storage. The keyring is locked", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, since the refused token leaves the store without an entry. It
    // also has to be there before start(), whose restore reads it.
    set_entry(svc.base_url(), stored_json("stored-refresh"));
    c.arrange();
    TrackerApp& a = start();
    ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
    // Takes away the hook that the locked-store case installs, which would otherwise go on
    // answering every read with Locked.
    faults::set_hook({});
    EXPECT_FALSE(a.busy);
    EXPECT_EQ(a.error, c.shown);
    EXPECT_EQ(entry_secret(svc.base_url()).has_value(), c.entry_kept);
    EXPECT_EQ(tray().states.back(), (TrayState{"Signed out", std::nullopt, false}));
  }
}

// ---- sign-in -----------------------------------------------------------------------

TEST_F(Flows, SignInNeedsBothFields) {
  TrackerApp& a = start();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  // A no-break space between two plain ones: an address made only of such blanks has to count as
  // empty, so trimming ASCII spaces alone would not be enough.
  type_into(*a.email_input, " \u00A0 ");
  type_into(*a.password_input, "secret");
  a.on_submit();
  EXPECT_EQ(a.error, "Enter your email and password.");
  EXPECT_FALSE(a.busy);
  // A refused submit leaves the password in place, unlike a sign-in that was sent and failed,
  // which clears it.
  EXPECT_EQ(a.password_input->content(), "secret");
  type_into(*a.email_input, "ann@example.com");
  type_into(*a.password_input, "");
  // The first half goes in through on_submit, this one through submit directly; both must end at
  // the same check. Here the address is filled in and the password is the missing part.
  a.submit();
  EXPECT_EQ(a.error, "Enter your email and password.");
  settle();
  EXPECT_EQ(svc.request_count(), 0u);
}

TEST_F(Flows, SignInSendsTheTrimmedAddressAndLoadsTheCompanies) {
  TrackerApp& a = start();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  a.error = "an old message";
  // An ideographic space and a plain one in front, a tab behind. The request must carry the bare
  // address, while the field keeps the text exactly as typed.
  type_into(*a.email_input, "\u3000 ann@example.com\t");
  // Blanks in a password belong to it, so unlike the address it has to reach the service
  // untrimmed.
  type_into(*a.password_input, "  pass word  ");
  Reply held = Reply::json(200, session_test::auth_json("access-2", "refresh-2", FAR_EXPIRY));
  // Holding the reply back keeps the sign-in running for as long as the test needs, so that the
  // second submit is sure to fall into the busy time.
  held.stall = true;
  set_reply("POST", LOGIN, held);
  a.submit();
  EXPECT_TRUE(a.busy);
  EXPECT_FALSE(a.error);
  ASSERT_TRUE(wait_for("POST", LOGIN, 1));
  a.submit();  // "enter" again while the sign-in runs
  svc.release_stalled();

  ASSERT_TRUE(wait_until([&] { return signed_in(a) && !a.busy; }));
  const auto logins = svc.requests("POST", LOGIN);
  // One request for two submits: the second was dropped while busy, not queued to run after the
  // first.
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_NE(logins[0].body.find(R"("email":"ann@example.com","password":"  pass word  ")"),
            std::string::npos)
      << logins[0].body;
  EXPECT_EQ(a.companies.size(), 1u);
  EXPECT_EQ(a.selected_company, "c1");
  EXPECT_TRUE(a.password_input->content().empty());
  EXPECT_EQ(a.email_input->content(), "\u3000 ann@example.com\t");
  EXPECT_EQ(entry_secret(svc.base_url()), stored_json("refresh-2"));
}

TEST_F(Flows, SignInFailuresKeepTheAddressAndClearThePassword) {
  struct Case {
    const char* name;
    Reply reply;
    std::string shown;
  };
  // Three sources of the message: a fixed text for wrong credentials in place of the service's
  // "Nope", the service's own words for another refusal, and the connection text for a 200 whose
  // body is not a sign-in reply.
  const std::vector<Case> cases = {
      {"wrong password", Reply::json(401, api_error_json("invalid_credentials", "Nope")),
       "That email and password don't match an account."},
      {"service refuses", Reply::json(429, api_error_json("slow_down", "Too many attempts.")),
       "Too many attempts."},
      {"not a sign-in reply", Reply::json(200, "{}"),
       "Can't reach NuvoPlenk. Check your connection and try again."},
  };
  TrackerApp& a = start();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_reply("POST", LOGIN, c.reply);
    type_into(*a.email_input, "ann@example.com");
    type_into(*a.password_input, "secret");
    // Clears the flag that the start or the previous case left set. Without this the check for
    // focus_email_pending below would pass even if the failure did not ask for focus.
    a.take_focus_email_pending();
    a.submit();
    ASSERT_TRUE(wait_until([&] { return !a.busy; }));
    EXPECT_TRUE(signed_out(a));
    EXPECT_EQ(a.error, c.shown);
    EXPECT_EQ(a.email_input->content(), "ann@example.com");
    EXPECT_TRUE(a.password_input->content().empty());
    EXPECT_TRUE(a.focus_email_pending);
  }
  // None of the attempts may leave an entry behind, not even the one that was answered with 200.
  EXPECT_EQ(entry_secret(svc.base_url()), std::nullopt);
}

TEST_F(Flows, SignInWithoutAConnection) {
  const std::string gone = session_test::dead_server();
  TrackerApp& a = start(gone);
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  type_into(*a.email_input, "ann@example.com");
  type_into(*a.password_input, "secret");
  // With no stored session the start makes no request, so this submit is the first thing to run
  // into the missing server.
  a.submit();
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  EXPECT_EQ(a.error, "Can't reach NuvoPlenk. Check your connection and try again.");
}

// ---- data load -----------------------------------------------------------------------

TEST_F(Flows, DataLoadOnADayWithoutMidnightAsksWithZero) {
  set_zone("America/Havana");  // 2023-03-12 starts at 01:00
  // The clock is set before the app starts, because the load asks for the day of the current time.
  // 17:00Z is 13:00 in Havana, which is four hours behind UTC once summer time has begun.
  clock().set(utc_ms(2023y / March / 12, 17));
  TrackerApp& a = start_signed_in();
  EXPECT_EQ(a.today.date, year_month_day{2023y / March / 12});
  const auto day = svc.requests("GET", company_path("c1", "/day"));
  ASSERT_EQ(day.size(), 1u);
  // The skipped midnight goes out as from=0. The end is the next local midnight, 04:00Z on 13
  // March, which is 1678680000000.
  EXPECT_EQ(day[0].query,
            "from=0&to=" + std::to_string(utc_ms(2023y / March / 13, 4)) + "&user_id=u1");
}

// ---- clock in and out -------------------------------------------------------------------

TEST_F(Flows, ClockInKeepsItsRequestIdUntilItGoesThrough) {
  TrackerApp& a = start_signed_in();
  const std::string clock_in = company_path("c1", "/clock-in");
  set_reply("POST", clock_in, Reply::json(200, ""));  // not a TimeSession: a failure
  // Forgets the states from the sign-in, so that states[0] below is the one the click itself
  // caused.
  tray().states.clear();
  a.on_clock_click();
  EXPECT_TRUE(a.busy);
  // The tray shows the request at once: no clock entry while it runs.
  ASSERT_EQ(tray().states.size(), 1u);
  EXPECT_EQ(tray().states[0], (TrayState{"Not clocked in", std::nullopt, false}));
  a.handle_tray_command(0);  // the tray's clock entry while it runs: nothing
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  EXPECT_EQ(a.error, "Can't reach NuvoPlenk. Check your connection and try again.");
  const std::string first_id = FakeRandom::text_of(1);
  // After an unreadable reply the app cannot tell whether the clock-in took effect. Keeping the id
  // lets the next attempt go out as the same request instead of a second clock-in.
  EXPECT_EQ(a.clock_request_id, first_id);

  // The second attempt sends the same id and goes through.
  set_reply("POST", clock_in, 201, session_test::time_session_json("s-run", "c1"));
  script_clocked_in("c1", "Acme", START);
  a.handle_tray_command(0);
  ASSERT_TRUE(wait_until([&] { return a.active_session && !a.busy; }));
  const auto attempts = svc.requests("POST", clock_in);
  // Two posts for three triggers: the tray command given while the first request ran was dropped.
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].body, R"({"request_id":")" + first_id + R"("})");
  EXPECT_EQ(attempts[1].body, attempts[0].body);
  EXPECT_FALSE(a.clock_request_id);
  EXPECT_FALSE(a.error);
  EXPECT_TRUE(a.tracker);

  // Clocking out needs no selection; it ends the running period.
  a.selected_company.reset();
  // With the selection gone, the company in this path can only come from the running period.
  const std::string clock_out = company_path("c1", "/sessions/s-run/clock-out");
  set_reply("POST", clock_out, 200, session_test::time_session_json("s-run", "c1", START + 5));
  // From here on the service must report no running period, or a load after the clock-out would
  // bring active_session back.
  set_reply("GET", ACTIVE, 200, "null");
  a.toggle_clock();
  ASSERT_TRUE(wait_until([&] { return !a.active_session && !a.busy; }));
  ASSERT_EQ(count("POST", clock_out), 1u);
  EXPECT_EQ(svc.requests("POST", clock_out)[0].body, "null");
  EXPECT_FALSE(a.tracker);

  // The next clock-in is a new one.
  a.toggle_clock();
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  // The post goes to c1 although the selection was reset above, so the load after the clock-out
  // has chosen a company again. Its id is the second one drawn, which shows that the retry did not
  // draw one.
  ASSERT_EQ(count("POST", clock_in), 3u);
  EXPECT_EQ(svc.requests("POST", clock_in)[2].body,
            R"({"request_id":")" + FakeRandom::text_of(2) + R"("})");
}

TEST_F(Flows, ClockInWithoutACompanyDoesNothing) {
  set_reply("GET", COMPANIES, 200, "[]");
  TrackerApp& a = start_signed_in();
  EXPECT_FALSE(a.selected_company);
  const std::size_t before = svc.request_count();
  a.toggle_clock();
  EXPECT_FALSE(a.busy);
  // No id is drawn for a clock-in that cannot start, so none is left over for a later one to pick
  // up.
  EXPECT_FALSE(a.clock_request_id);
  // Lets the event loop run before counting; otherwise the count could be unchanged only because a
  // request had not gone out yet.
  settle();
  EXPECT_EQ(svc.request_count(), before);
}

// ---- company choice ------------------------------------------------------------------------

TEST_F(Flows, ChoosingACompanyLoadsItUnlessBusyOrClockedIn) {
  set_reply("GET", COMPANIES, 200,
            "[" + company_json("c1", "Acme") + "," + company_json("c2", "Beta", "owner") + "]");
  svc.reply("GET", company_path("c2", "/tracking"), 200, settings_json(false, false, {}));
  svc.reply("GET", company_path("c2", "/day"), 200, day_json("c2", 3'600'000, 900'000));
  TrackerApp& a = start_signed_in();
  ASSERT_EQ(a.selected_company, "c1");

  a.select_company("c2");
  EXPECT_TRUE(a.busy);
  a.select_company("c1");  // while the load runs: nothing
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  EXPECT_EQ(a.selected_company, "c2");
  EXPECT_EQ(a.today.worked_ms, 3'600'000);
  EXPECT_EQ(a.today.break_count, 1u);
  EXPECT_EQ(count("GET", company_path("c2", "/day")), 1u);
  // One for the sign-in and one for the choice: choosing a company runs the whole load again, not
  // only the requests for that company.
  EXPECT_EQ(count("GET", COMPANIES), 2u);

  // Set directly, without a clock-in. The app is not busy at this point, so the running period is
  // the only thing that can stop the next choice.
  a.active_session = plenk_client::ActiveSession{{"s1", "c2", "u1", START, std::nullopt}, "Beta"};
  a.select_company("c1");  // while clocked in: nothing
  EXPECT_EQ(a.selected_company, "c2");
  EXPECT_FALSE(a.busy);
}

// ---- idle time ---------------------------------------------------------------------------------

TEST_F(Flows, KeepingAnIdlePeriodAsksNothing) {
  TrackerApp& a = start_signed_in();
  a.idle_prompt = nuvoplenk::app::IdlePrompt{START - 900'000, START};
  // Discards the renders still due from the start, so that the count below belongs to
  // keep_idle_period alone.
  take_renders();
  const std::size_t before = svc.request_count();
  a.keep_idle_period();
  EXPECT_FALSE(a.idle_prompt);
  EXPECT_EQ(take_renders(), 1);
  EXPECT_EQ(svc.request_count(), before);
}

TEST_F(Flows, RemovingAnIdlePeriodNeedsACompany) {
  set_reply("GET", COMPANIES, 200, "[]");
  TrackerApp& a = start_signed_in();
  a.idle_prompt = nuvoplenk::app::IdlePrompt{START - 900'000, START};
  a.remove_idle_period();
  EXPECT_FALSE(a.busy);
  // The prompt stays, because the question has not been answered: nothing was removed and nothing
  // was sent.
  EXPECT_TRUE(a.idle_prompt);
}

TEST_F(Flows, RemovingAnIdlePeriodDropsItsWholeBlocksOnlyWhenTheServiceAgrees) {
  // Clocked in since 09:00; activity counted in the blocks of 10:00 and
  // 10:10, both sent and kept (the service fails them), then an idle prompt
  // over 10:00 to 10:10 exactly.
  const std::int64_t ten = utc_ms(2023y / November / 14, 10);
  clock().set(ten);
  script_clocked_in("c1", "Acme", ten - 3'600'000);
  svc.reply("POST", company_path("c1", "/activity"), Reply::json(500, "{}"));
  TrackerApp& a = start_signed_in();
  ASSERT_TRUE(a.tracker);
  tick();
  clock().set(ten + 600'000);
  tick();
  ASSERT_TRUE(wait_until([&] { return !a.upload_in_flight; }));
  ASSERT_EQ(a.tracker->block_count(), 2u);
  // The range ends exactly where the second block begins. The 10:00 block lies wholly inside it
  // and is dropped; the one that starts at 10:10 must stay.
  const nuvoplenk::app::IdlePrompt prompt{ten, ten + 600'000};
  a.idle_prompt = prompt;

  const std::string remove = company_path("c1", "/time/remove");
  set_reply("POST", remove, 500, api_error_json("oops", "Could not remove the time."));
  a.remove_idle_period();
  EXPECT_TRUE(a.busy);
  EXPECT_EQ(a.idle_prompt, prompt);  // stays on screen meanwhile
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  EXPECT_EQ(a.error, "Could not remove the time.");
  EXPECT_EQ(a.idle_prompt, prompt);
  // A failed removal leaves the time on the service's books, so the activity that belongs to it
  // has to stay in the tracker as well.
  EXPECT_EQ(a.tracker->block_count(), 2u);

  set_reply("POST", remove, Reply::empty(204));
  // A successful removal is followed by a data load. Comparing with this count makes the wait
  // below last until that load has been asked for, not just until the removal is answered.
  const std::size_t loads = count("GET", COMPANIES);
  a.remove_idle_period();
  ASSERT_TRUE(wait_until([&] { return !a.busy && count("GET", COMPANIES) > loads; }));
  EXPECT_EQ(
      svc.requests("POST", remove).back().body,
      R"({"from":)" + std::to_string(ten) + R"(,"to":)" + std::to_string(ten + 600'000) + "}");
  EXPECT_FALSE(a.idle_prompt);
  EXPECT_FALSE(a.error);
  ASSERT_TRUE(a.tracker);
  EXPECT_EQ(a.tracker->block_count(), 1u);  // 10:10 only overlaps the range
  EXPECT_TRUE(a.tracker->counts(ten + 600'000));
}

// ---- the ended session
// ----------------------------------------------------------------------------

TEST_F(Flows, SessionThatEndsDuringALoadDropsTheTrackerUnsent) {
  script_clocked_in("c1", "Acme", START - 60'000);
  const std::string activity = company_path("c1", "/activity");
  svc.reply("POST", activity, Reply::json(503, "{}"));  // blocks stay in the tracker
  TrackerApp& a = start_signed_in();
  // Copied while the app is still signed in, so that the test can make a request on this session
  // after the app has dropped it.
  const backend::Session old_session = *a.session();
  tick();
  ASSERT_TRUE(wait_until([&] { return !a.upload_in_flight; }));
  ASSERT_EQ(a.tracker->block_count(), 1u);
  const nuvoplenk::app::IdlePrompt prompt{START - 900'000, START - 60'000};
  a.idle_prompt = prompt;
  a.clock_request_id = "kept-id";

  // The next load (here: the new day's) is answered with 401.
  set_reply("GET", COMPANIES, 401, api_error_json("unauthorized", "Token expired"));
  // 86'400'000 ms is one whole day, so the next tick finds a new date and starts a load.
  advance_clock(86'400'000);
  tick();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  EXPECT_EQ(a.error, "Your session ended. Sign in again.");
  EXPECT_FALSE(a.tracker);
  EXPECT_TRUE(a.companies.empty());
  EXPECT_FALSE(a.active_session);
  // An ended session keeps the selection, the prompt and the request id for the next sign-in. A
  // sign-out the user asks for drops the first two.
  EXPECT_EQ(a.selected_company, "c1");
  EXPECT_EQ(a.idle_prompt, prompt);
  EXPECT_EQ(a.clock_request_id, "kept-id");
  EXPECT_TRUE(entry_secret(svc.base_url()));
  // The new day's tick flushed once more (one post, which failed); there is
  // no last send: a request made on the old session after the 401 finds no
  // further activity post before it.
  ASSERT_TRUE(wait_for("POST", activity, 2));
  run_on_session(old_session);
  EXPECT_EQ(count("POST", activity), 2u);

  // The next sign-in loads the same company; the prompt still waits.
  set_reply("GET", COMPANIES, 200,
            "[" + company_json("c0", "Zed") + "," + company_json("c1", "Acme") + "]");
  set_reply("GET", ACTIVE, 200, "null");
  type_into(*a.email_input, "ann@example.com");
  type_into(*a.password_input, "secret");
  a.submit();
  ASSERT_TRUE(wait_until([&] { return signed_in(a) && !a.busy; }));
  // c0 comes first in the list and nothing is running, so c1 can only be the selection kept from
  // before.
  EXPECT_EQ(a.selected_company, "c1");
  EXPECT_EQ(a.idle_prompt, prompt);
}

TEST_F(Flows, OtherLoadErrorsShowABannerAndChangeNothingElse) {
  TrackerApp& a = start_signed_in();
  set_reply("GET", company_path("c1", "/day"), 500, api_error_json("boom", "Day unavailable."));
  a.refresh();
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));
  EXPECT_TRUE(signed_in(a));
  EXPECT_EQ(a.error, "Day unavailable.");
  // A load is applied as a whole or not at all. The day is its last request, so the earlier ones
  // had been answered when it failed, and still the old values stay.
  EXPECT_EQ(a.companies.size(), 1u);
  EXPECT_EQ(a.today.date, year_month_day{2023y / November / 14});
}

// ---- sign-out
// ----------------------------------------------------------------------------------------

TEST_F(Flows, SignOutSendsTheLastActivityThenForgetsTheSession) {
  set_reply("GET", COMPANIES, 200,
            "[" + company_json("c1", "Acme") + "," + company_json("c2", "Beta") + "]");
  // Being clocked in at the second company makes the last check of this test meaningful: c1 can
  // then only come from taking the first of the list, not from a selection left over.
  script_clocked_in("c2", "Beta", START - 60'000);
  svc.reply("GET", company_path("c2", "/tracking"), 200, settings_json(true, false, 5));
  svc.reply("GET", company_path("c2", "/day"), 200, day_json("c2", 60'000));
  const std::string activity = company_path("c2", "/activity");
  // The failure keeps the block in the tracker, which gives the sign-out something to send.
  svc.reply("POST", activity, Reply::json(500, "{}"));
  TrackerApp& a = start_signed_in();
  tick();
  ASSERT_TRUE(wait_until([&] { return !a.upload_in_flight; }));
  ASSERT_EQ(a.tracker->block_count(), 1u);
  a.error = "an old message";
  a.clock_request_id = "kept-id";
  a.idle_prompt = nuvoplenk::app::IdlePrompt{1, 2};
  const auto today = a.today;
  const auto settings = a.settings;

  a.sign_out();
  EXPECT_TRUE(a.busy);
  EXPECT_FALSE(a.tracker);
  EXPECT_TRUE(signed_in(a));  // until the sign-out job has finished
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  EXPECT_FALSE(a.busy);
  EXPECT_FALSE(a.error);
  EXPECT_TRUE(a.companies.empty());
  EXPECT_FALSE(a.active_session || a.tracker || a.idle_prompt || a.selected_company);
  EXPECT_EQ(a.today, today);
  EXPECT_EQ(a.settings, settings);
  EXPECT_EQ(a.clock_request_id, "kept-id");
  EXPECT_EQ(entry_secret(svc.base_url()), std::nullopt);
  // The tracker's block went out with the signed-in session.
  ASSERT_TRUE(wait_for("POST", activity, 2));
  // The last send needs the session's own token, so it has to be made with the old session even
  // though the tracker is gone from the app at once.
  EXPECT_EQ(svc.requests("POST", activity).back().header("Authorization"), "Bearer access-1");
  EXPECT_EQ(count("POST", LOGOUT), 1u);

  // The next sign-in starts without a selection: the load takes the first.
  set_reply("GET", ACTIVE, 200, "null");
  type_into(*a.email_input, "ann@example.com");
  type_into(*a.password_input, "secret");
  a.submit();
  ASSERT_TRUE(wait_until([&] { return signed_in(a) && !a.busy; }));
  EXPECT_EQ(a.selected_company, "c1");
}

TEST_F(Flows, SignOutThatCannotForgetTheSessionStillSignsOut) {
  TrackerApp& a = start_signed_in();
  faults::ScopedHook hook([](faults::Operation op, const std::string&,
                             const std::string&) -> std::optional<platform::CredentialStoreError> {
    if (op != faults::Operation::Delete) return std::nullopt;
    return platform::CredentialStoreError{platform::CredentialStoreError::Kind::Failure,
                                          "The keyring went away"};
  });
  a.sign_out();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  // The sign-out is completed in the app all the same. The message is there because the entry
  // could not be deleted.
  EXPECT_EQ(a.error, "Couldn't use this computer's password storage. The keyring went away");
  EXPECT_TRUE(a.companies.empty());
}

// Sign-out is accepted while a data load runs; whichever finishes first,
// the app ends signed out with nothing of the session left.
TEST_F(Flows, SignOutRacingADataLoadWhenTheLoadFinishesFirst) {
  TrackerApp& a = start_signed_in();
  // Hold the load at its last request and the sign-out at forgetting the
  // session, so the load's result comes first.
  set_reply("GET", company_path("c1", "/day"), Reply::stalled());
  std::promise<void> forget;
  // A shared_future can be copied into the hook, which a plain future cannot. Should an assertion
  // leave the test early, destroying the promise makes it ready too, so the waiting job is not
  // stuck.
  std::shared_future<void> forget_now = forget.get_future().share();
  faults::ScopedHook hook(
      [forget_now](faults::Operation op, const std::string&,
                   const std::string&) -> std::optional<platform::CredentialStoreError> {
        if (op == faults::Operation::Delete) forget_now.wait();
        return std::nullopt;
      });
  a.refresh();
  // The second day request; the first belonged to the sign-in. Only when it has arrived is the
  // load held at its last step.
  ASSERT_TRUE(wait_for("GET", company_path("c1", "/day"), 2));
  a.sign_out();
  svc.release_stalled();
  // busy is cleared by the load's result although the sign-out is still waiting, so !busy alone
  // does not show that a sign-out has finished.
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));  // the load's result
  EXPECT_TRUE(signed_in(a));
  EXPECT_EQ(a.companies.size(), 1u);
  forget.set_value();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  EXPECT_TRUE(a.companies.empty());
  EXPECT_FALSE(a.selected_company || a.error || a.busy);
}

TEST_F(Flows, SignOutRacingADataLoadWhenTheSignOutFinishesFirst) {
  TrackerApp& a = start_signed_in();
  a.sign_out();
  ASSERT_TRUE(wait_for("POST", LOGOUT, 1));
  // A load started now runs after the sign-out's request and is held until
  // the sign-out has been applied.
  set_reply("GET", COMPANIES, Reply::stalled());
  a.refresh();
  ASSERT_TRUE(wait_until([&] { return signed_out(a); }));
  ASSERT_TRUE(wait_for("GET", COMPANIES, 2));
  // Created only after the sign-out has been applied, so that its own delivery is not counted and
  // the first one seen is the load's.
  UiDeliveries deliveries;
  svc.release_stalled();
  ASSERT_TRUE(wait_until([&] { return deliveries.count() >= 1; }));  // the load's result
  settle();
  EXPECT_TRUE(signed_out(a));
  // The late result carries companies and would fill them in again if it were applied after the
  // sign-out. It has to be dropped without a message too.
  EXPECT_TRUE(a.companies.empty());
  EXPECT_FALSE(a.selected_company);
  EXPECT_FALSE(a.tracker);
  EXPECT_FALSE(a.error) << *a.error;
  EXPECT_FALSE(a.busy);
}

// ---- tray commands and web links
// ------------------------------------------------------------------------

TEST_F(Flows, TrayOpenCommandOpensTheWindowAfterTheCurrentHandler) {
  TrackerApp& a = start_signed_in();
  a.handle_tray_command(1);
  // Still zero right after the call: the window is opened from the event loop, which settle() lets
  // run.
  EXPECT_EQ(windows.opens, 0);
  settle();
  EXPECT_EQ(windows.opens, 1);
  EXPECT_TRUE(a.window);
}

TEST_F(Flows, WebLinksOpenTheBuiltInAddress) {
  TrackerApp& a = start();
  // The app runs against the test service here. If both addresses were equal, the check below
  // could not tell which of them the link uses.
  ASSERT_NE(a.server_url, nuvoplenk::app::DEFAULT_SERVER);
  nuvoplenk::app::open_web_app();
  EXPECT_EQ(FakeBrowser::get().opened,
            std::vector<std::string>{std::string(nuvoplenk::app::DEFAULT_SERVER)});
  EXPECT_EQ(nuvoplenk::app::DEFAULT_SERVER, "https://app.nuvoplenk.example");
}

}  // namespace
