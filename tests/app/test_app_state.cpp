// TrackerApp's own state: the start, the main window, keyboard focus in the
// sign-in form, coalesced re-renders, the tray state and quitting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "app/tracker_app.hpp"
#include "app/tray_state.hpp"
#include "app_test_support.hpp"

namespace {

using namespace app_test;
using nuvoplenk::app::Connecting;
using nuvoplenk::app::SignedIn;
using nuvoplenk::app::SignedOut;
using nuvoplenk::app::TrayState;

using AppState = AppTest;

TEST_F(AppState, StartsConnectingAndRestoresOnlyAfterTheConstructor) {
  TrackerApp& a = start();
  // Nothing has run yet: the restore and the first tick wait for the loop.
  EXPECT_TRUE(std::holds_alternative<Connecting>(a.auth));
  EXPECT_TRUE(a.busy);
  EXPECT_EQ(a.server_url, svc.base_url());
  EXPECT_FALSE(a.session());
  EXPECT_FALSE(a.user_name());
  EXPECT_TRUE(a.companies.empty());
  EXPECT_FALSE(a.selected_company || a.active_session || a.settings || a.tracker || a.idle_prompt ||
               a.clock_request_id || a.error);
  EXPECT_EQ(a.today, backend::DayTotals{});
  EXPECT_FALSE(a.window);
  EXPECT_EQ(a.upload_count, 0u);
  EXPECT_FALSE(a.focus_email_pending || a.idle_probed || a.upload_in_flight);
  EXPECT_TRUE(a.idle_supported);
  EXPECT_FALSE(a.email_input->masked());
  EXPECT_FALSE(a.email_input->placeholder().empty());
  EXPECT_TRUE(a.password_input->masked());
  EXPECT_TRUE(a.password_input->placeholder().empty());
  EXPECT_EQ(a.tray_state(), (TrayState{"Connecting…", std::nullopt, false}));
  EXPECT_EQ(ticks().delays(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});

  // No stored session: the sign-in form, without a message or a request.
  ASSERT_TRUE(wait_until([&] { return std::holds_alternative<SignedOut>(a.auth); }));
  EXPECT_FALSE(a.session());
  EXPECT_FALSE(a.busy);
  EXPECT_FALSE(a.error);
  EXPECT_TRUE(a.focus_email_pending);
  EXPECT_EQ(svc.request_count(), 0u);
  ASSERT_FALSE(tray().states.empty());
  EXPECT_EQ(tray().states.back(), (TrayState{"Signed out", std::nullopt, false}));
}

TEST_F(AppState, MainWindowIsActivatedOrOpenedAnew) {
  TrackerApp& a = start();
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));  // signed out

  nuvoplenk::app::open_main_window(a);
  ASSERT_EQ(windows.opens, 1);
  QWidget* first = windows.windows.back().get();
  EXPECT_EQ(a.window, first);
  EXPECT_EQ(windows.activated, std::vector<QWidget*>{first});
  EXPECT_TRUE(a.take_focus_email_pending());  // signed out: the e-mail field gets focus
  EXPECT_FALSE(a.take_focus_email_pending());

  // Open again while it exists: brought to the front, no second window.
  nuvoplenk::app::open_main_window(a);
  EXPECT_EQ(windows.opens, 1);
  EXPECT_EQ(windows.activated, (std::vector<QWidget*>{first, first}));

  // Closed: the stale handle is gone and a new window is stored.
  windows.close_newest();
  EXPECT_FALSE(a.window);
  nuvoplenk::app::open_main_window(a);
  EXPECT_EQ(windows.opens, 2);
  EXPECT_EQ(a.window, windows.windows.back().get());

  // A window that cannot be opened: one line on standard error, nothing else.
  windows.close_newest();
  windows.fail_with = nuvoplenk::Error::message("no display").context("create the window");
  take_renders();
  testing::internal::CaptureStderr();
  nuvoplenk::app::open_main_window(a);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "could not open the NuvoPlenk window: create the window: no display\n");
  EXPECT_FALSE(a.window);
  EXPECT_EQ(take_renders(), 0);
}

TEST_F(AppState, WindowOpenedWhileSignedInLeavesFocusAlone) {
  TrackerApp& a = start_signed_in();
  nuvoplenk::app::open_main_window(a);
  EXPECT_TRUE(a.window);
  EXPECT_FALSE(a.focus_email_pending);
}

TEST_F(AppState, NextFieldMovesBetweenTheTwoInputs) {
  TrackerApp& a = start();
  ASSERT_TRUE(wait_until([&] { return !a.busy; }));  // signed out
  take_renders();
  nuvoplenk::app::open_main_window(a);
  QWidget* w = a.window;
  ASSERT_NE(w, nullptr);

  a.focus_next_field(nullptr);  // nothing focused
  EXPECT_TRUE(a.email_input->is_focused());
  a.focus_next_field(w->focusWidget());
  EXPECT_TRUE(a.password_input->is_focused());
  a.focus_next_field(w->focusWidget());
  EXPECT_TRUE(a.email_input->is_focused());
  EXPECT_EQ(take_renders(), 1);  // the window opening; moving focus re-renders nothing
}

TEST_F(AppState, ReRendersCoalescePerEventLoopTurn) {
  TrackerApp& a = start();
  take_renders();
  a.rerender();
  a.rerender();
  a.rerender();
  EXPECT_EQ(take_renders(), 1);
  a.rerender();
  EXPECT_EQ(take_renders(), 1);
  EXPECT_EQ(take_renders(), 0);
}

// Every row of the tray's state, from the state it is computed from.
TEST_F(AppState, TrayStateFollowsTheApplicationState) {
  TrackerApp& a = start_signed_in();
  ASSERT_TRUE(std::holds_alternative<SignedIn>(a.auth));
  EXPECT_EQ(a.tray_state(), (TrayState{"Not clocked in", "Clock in", false}));
  a.busy = true;
  EXPECT_EQ(a.tray_state(), (TrayState{"Not clocked in", std::nullopt, false}));
  a.busy = false;
  a.selected_company.reset();
  EXPECT_EQ(a.tray_state(), (TrayState{"Not clocked in", std::nullopt, false}));

  const std::int64_t started = START - (25 * 60 + 3) * 60'000LL - 59'000;
  a.active_session = plenk_client::ActiveSession{{"s1", "c1", "u1", started, std::nullopt}, "Acme"};
  EXPECT_EQ(a.tray_state(), (TrayState{"On the clock · Acme · 25h 03m", "Clock out", true}));
  a.busy = true;
  EXPECT_EQ(a.tray_state(), (TrayState{"On the clock · Acme · 25h 03m", std::nullopt, true}));
  a.active_session->session.started_at = START + 60'000;  // later than now
  EXPECT_EQ(a.tray_state(), (TrayState{"On the clock · Acme · 0h 00m", std::nullopt, true}));
  // A start the service gave from the far past saturates, never overflows.
  a.active_session->session.started_at = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(a.tray_state(),
            (TrayState{"On the clock · Acme · 2562047788015h 12m", std::nullopt, true}));

  // update_tray hands the state to the tray, and computes it without one.
  a.update_tray();
  EXPECT_EQ(tray().states.back(), a.tray_state());
  a.tray.reset();
  a.update_tray();
}

// ---- quitting ------------------------------------------------------------------

class Quitting : public AppTest {
 protected:
  // Runs the event loop until the program's way out ends it; `start` runs
  // inside the loop. The loop's result, or -1 when it had to be stopped.
  int run_until_quit(const std::function<void()>& begin) {
    QObject guard;
    QTimer::singleShot(0, &guard, begin);
    QTimer::singleShot(std::chrono::seconds(30), &guard, [] { QCoreApplication::exit(-1); });
    return QCoreApplication::exec();
  }

  // Clocked in with activity tracking; one block counted and sent while it
  // still runs, then counted on, so the tracker holds activity that no
  // upload has carried yet.
  TrackerApp& tracking_with_unsent_activity() {
    script_clocked_in("c1", "Acme", START - 60'000);
    svc.reply("POST", company_path("c1", "/activity"), Reply::empty(201));
    TrackerApp& a = start_signed_in();
    EXPECT_TRUE(a.tracker);
    tick();
    EXPECT_TRUE(wait_until([&] { return !a.upload_in_flight; }));
    advance_clock(1'000);
    tick();
    EXPECT_EQ(a.tracker->block_count(), 1u);
    EXPECT_EQ(count("POST", company_path("c1", "/activity")), 1u);
    return a;
  }
};

TEST_F(Quitting, WithoutATrackerEndsAtOnce) {
  TrackerApp& a = start_signed_in();
  // A window that would rather hide than close (as one does while a tray
  // keeps the program) is not asked: nothing runs on the way out.
  struct Stubborn final : QWidget {
    int close_requests = 0;
    void closeEvent(QCloseEvent* e) override {
      ++close_requests;
      e->ignore();
    }
  } stubborn;
  stubborn.show();
  const std::size_t before = svc.request_count();
  EXPECT_EQ(run_until_quit([&] { a.quit(); }), 0);
  EXPECT_EQ(svc.request_count(), before);
  EXPECT_EQ(stubborn.close_requests, 0);
}

TEST_F(Quitting, SendsTheTrackersActivityFirstAndNothingElse) {
  TrackerApp& a = tracking_with_unsent_activity();
  const std::size_t before = svc.request_count();
  EXPECT_EQ(run_until_quit([&] { a.quit(); }), 0);
  // The last send was made and answered before the loop ended, and it was
  // the only request: no clock-out, no sign-out.
  EXPECT_EQ(count("POST", company_path("c1", "/activity")), 2u);
  EXPECT_EQ(svc.request_count(), before + 1);
  EXPECT_FALSE(a.tracker);
  EXPECT_TRUE(a.active_session);
  EXPECT_EQ(session_test::entry_secret(svc.base_url()), session_test::stored_json("refresh-1"));
}

TEST_F(Quitting, DoesNotWaitLongerForAnUnansweredSend) {
  TrackerApp& a = tracking_with_unsent_activity();
  set_reply("POST", company_path("c1", "/activity"), Reply::stalled());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(run_until_quit([&] { a.quit(); }), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_EQ(count("POST", company_path("c1", "/activity")), 2u);  // it was sent
  svc.release_stalled();
}

TEST_F(Quitting, TrayCommandsOtherThanClockAndOpenQuit) {
  TrackerApp& a = start_signed_in();
  for (std::uint8_t command : {std::uint8_t{2}, std::uint8_t{7}, std::uint8_t{255}}) {
    SCOPED_TRACE(int(command));
    EXPECT_EQ(run_until_quit([&] { a.handle_tray_command(command); }), 0);
  }
}

}  // namespace
