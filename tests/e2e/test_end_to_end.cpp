// The built program, run as a person runs it: on a private X server with a
// tray, against the service emulation, signed in through its form, clocked
// in with a click, closed to the tray, quit from the tray's menu, started
// again and signed out. Everything is seen from outside: the emulation's
// state, the screen's pixels, the X window tree, the process's exit.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "e2e/e2e_support.hpp"

namespace {

using namespace e2e;

class EndToEnd : public ::testing::Test {
 protected:
  // `lead_s`: fake seconds from the start to the next 10-minute boundary.
  void start(std::int64_t lead_s) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    d_ = std::make_unique<Desktop>(Paths{NUVOPLENK_PROGRAM, NUVOPLENK_DEVSERVER, NUVOPLENK_FAKETIME,
                                         fs::path(NUVOPLENK_E2E_OUT) / name},
                                   lead_s);
    ASSERT_TRUE(d_->start());
  }
  void TearDown() override {
    if (d_ && HasFailure()) std::cout << d_->report() << std::endl;
  }

  // ---- what the screen shows -------------------------------------------------

  std::optional<Picture> window_picture() {
    auto w = d_->x().main_window();
    if (!w) return std::nullopt;
    return d_->x().grab(w->rect);
  }
  std::optional<Rect> button_now() {
    auto pic = window_picture();
    return pic ? primary_button(*pic) : std::nullopt;
  }
  bool stripe_now() {
    auto pic = window_picture();
    return pic && clocked_in_stripe(*pic);
  }

  // ---- what the emulation holds ------------------------------------------------

  std::size_t count(simdjson::dom::element list) { return simdjson::dom::array(list).size(); }
  // The running period of the demo account, as JSON text; empty when none.
  bool running_period(std::int64_t* started_at = nullptr) {
    auto s = d_->state();
    for (auto p : simdjson::dom::array((*s)["periods"])) {
      if (str(p["user_id"]) == "u-dana" && is_null(p["ended_at"])) {
        if (started_at != nullptr) *started_at = num(p["started_at"]);
        return true;
      }
    }
    return false;
  }
  std::size_t requests(const std::string& line) {
    const std::string log = d_->request_log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  // Every block the emulation received: 10-minute starts, the demo account's
  // company, 0 <= active <= tracked <= 600; by start.
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> checked_blocks() {
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> blocks;
    auto s = d_->state();
    for (auto b : simdjson::dom::array((*s)["activity"])) {
      const std::int64_t at = num(b["block_at"]), active = num(b["active_seconds"]),
                         tracked = num(b["tracked_seconds"]);
      EXPECT_EQ(str(b["company_id"]), COMPANY);
      EXPECT_EQ(str(b["user_id"]), "u-dana");
      EXPECT_EQ(at % BLOCK_MS, 0) << at;
      EXPECT_LE(0, active);
      EXPECT_LE(active, tracked) << "block " << at;
      EXPECT_LE(tracked, 600) << "block " << at;
      blocks[at] = {tracked, num(b["posts"])};
    }
    return blocks;
  }

  // ---- what a person does ------------------------------------------------------

  // From a fresh start with nothing stored: the sign-in form, filled in by
  // keys, then the clock screen; its "Clock in" button.
  void sign_in_and_see_clock_screen(Rect* clock_button) {
    ASSERT_TRUE(wait_until(60s, [&] { return d_->x().main_window().has_value(); }))
        << "the NuvoPlenk window did not appear";
    std::optional<Rect> sign_in;
    // Before any sign-in, the only screen with a primary button is the form.
    ASSERT_TRUE(wait_until(60s, [&] { return (sign_in = button_now()).has_value(); }))
        << "no sign-in form";
    ASSERT_EQ(count((*d_->state())["sign_ins"]), 0u);
    d_->save_screen("1-sign-in.png");

    const auto window = d_->x().main_window();
    ASSERT_TRUE(window);
    // The e-mail field has the focus when the form shows; "tab" moves to the
    // password and "enter" submits.
    d_->xdotool({"windowfocus", "--sync", std::to_string(window->id)});
    d_->xdotool({"type", "--delay", "15", EMAIL});
    d_->xdotool({"key", "Tab"});
    d_->xdotool({"type", "--delay", "15", PASSWORD});
    d_->xdotool({"key", "Return"});

    ASSERT_TRUE(wait_until(60s, [&] { return count((*d_->state())["sign_ins"]) == 1; }))
        << "the sign-in did not reach the service";
    // The clock screen: the data load has ended and its "Clock in" button,
    // higher up than the form's "Sign in", is drawn.
    std::optional<Rect> button;
    ASSERT_TRUE(wait_until(60s, [&] {
      if (requests("GET /api/companies/c-northwind/day 200") == 0) return false;
      button = button_now();
      return button && button->y < sign_in->y;
    })) << "no clock screen after signing in";
    EXPECT_FALSE(stripe_now()) << "the stripe is that of a running clock";
    d_->save_screen("2-clock-screen.png");
    *clock_button = *button;
  }

  void clock_in(const Rect& button) {
    d_->click(button.cx(), button.cy());
    ASSERT_TRUE(wait_until(60s, [&] { return running_period(); }))
        << "clocking in did not reach the service";
    ASSERT_TRUE(wait_until(30s, [&] { return stripe_now(); }))
        << "the clock card does not show a running clock";
  }

  std::unique_ptr<Desktop> d_;
};

TEST_F(EndToEnd, SignInTrackCloseToTrayQuitRestoreSignOut) {
  // Clocked in some five fake minutes before a block ends: that block's
  // screenshot moment comes within half a real minute or so.
  ASSERT_NO_FATAL_FAILURE(start(7 * 60));
  d_->start_program();
  Rect button;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_see_clock_screen(&button));
  ASSERT_NO_FATAL_FAILURE(clock_in(button));
  std::int64_t started_at = 0;
  ASSERT_TRUE(running_period(&started_at));

  // Real ticks: the first activity upload comes at once, a screenshot at the
  // block's random moment.
  ASSERT_TRUE(wait_until(60s, [&] { return count((*d_->state())["activity"]) > 0; }))
      << "no activity upload";
  ASSERT_TRUE(wait_until(180s, [&] { return count((*d_->state())["screenshots"]) > 0; }))
      << "no screenshot";
  d_->save_screen("3-tracking.png");
  {
    auto s = d_->state();
    const std::int64_t now = num((*s)["now"]);
    auto shot = simdjson::dom::array((*s)["screenshots"]).at(0).value();
    EXPECT_EQ(str(shot["company_id"]), COMPANY);
    // One 1280 x 800 screen: limited to 720 rows, 1152 columns.
    EXPECT_EQ(num(shot["width"]), 1152);
    EXPECT_EQ(num(shot["height"]), 720);
    EXPECT_GT(num(shot["bytes"]), 1000);
    EXPECT_LE(num(shot["bytes"]), 1'900'000);
    EXPECT_GE(num(shot["taken_at"]), started_at - 5'000);
    EXPECT_LE(num(shot["taken_at"]), now + 5'000);
    const std::string jpeg = read_file(str(shot["file"]));
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  }
  const auto blocks = checked_blocks();
  ASSERT_FALSE(blocks.empty());
  EXPECT_GE(blocks.begin()->first, started_at - BLOCK_MS - 5'000);

  // Closing the window leaves the program in the tray, tracking on.
  auto window = d_->x().main_window();
  ASSERT_TRUE(window);
  d_->x().request_close(window->id);
  ASSERT_TRUE(wait_until(30s, [&] { return !d_->x().main_window(); }))
      << "the window did not close";
  const std::size_t posts_at_close = requests("/activity 204");
  ASSERT_TRUE(wait_until(60s, [&] { return requests("/activity 204") > posts_at_close; }))
      << "no activity upload after the window closed";
  EXPECT_TRUE(d_->program().running()) << "closing the window ended the program";
  const auto icon = d_->x().tray_icon();
  ASSERT_TRUE(icon) << "no tray icon";
  d_->save_screen("4-closed-to-tray.png");

  // "Quit NuvoPlenk", the menu's last entry.
  d_->click(icon->rect.cx(), icon->rect.cy(), 3);
  ASSERT_TRUE(wait_until(30s, [&] {
    for (const auto& w : d_->x().find("", "nuvoplenk")) {
      if (w.override_redirect && w.rect.h > 40) return true;
    }
    return false;
  })) << "the tray menu did not open";
  d_->save_screen("5-tray-menu.png");
  d_->xdotool({"key", "Up", "Return"});
  const auto status = d_->program().wait_exit(30s);
  ASSERT_TRUE(status) << "the program did not quit from the tray menu";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(running_period()) << "quitting must not clock out";

  // Started again: the stored sign-in is restored (a token refresh, no new
  // sign-in), and the clock screen shows the period still running.
  d_->start_program();
  ASSERT_TRUE(wait_until(60s, [&] { return stripe_now(); }))
      << "the restored session did not show the running clock";
  {
    auto s = d_->state();
    ASSERT_EQ(count((*s)["sign_ins"]), 1u) << "signed in anew instead of restoring";
    auto sign_in = simdjson::dom::array((*s)["sign_ins"]).at(0).value();
    EXPECT_GE(num(sign_in["refreshes"]), 1);
    EXPECT_TRUE(is_null(sign_in["signed_out_at"]));
  }
  d_->save_screen("6-restored.png");

  // "Sign out" at the header's right end (padding 20, the control itself
  // some 50 pixels wide, the header 56 high).
  window = d_->x().main_window();
  ASSERT_TRUE(window);
  d_->click(window->rect.x + window->rect.w - 45, window->rect.y + 28);
  ASSERT_TRUE(wait_until(60s, [&] {
    auto s = d_->state();
    return !is_null(simdjson::dom::array((*s)["sign_ins"]).at(0).value()["signed_out_at"]);
  })) << "signing out did not reach the service";
  ASSERT_TRUE(wait_until(30s, [&] {
    auto b = button_now();
    return b && !stripe_now() && b->y > button.y;
  })) << "no sign-in form after signing out";
  d_->save_screen("7-signed-out.png");
  checked_blocks();

  // ctrl-q ends it from the window.
  window = d_->x().main_window();
  ASSERT_TRUE(window);
  d_->xdotool({"windowfocus", "--sync", std::to_string(window->id), "key", "ctrl+q"});
  const auto quit = d_->program().wait_exit(30s);
  ASSERT_TRUE(quit) << "ctrl-q did not quit";
  EXPECT_EQ(*quit, 0);
  EXPECT_EQ(read_file(d_->stderr_path()).find("screenshot failed"), std::string::npos);
}

TEST_F(EndToEnd, BlocksCountedWhileUploadsFailArriveOnceTheServiceAnswers) {
  // Clocked in about two fake minutes before a block ends, so that the
  // outage below spans the end of a block.
  ASSERT_NO_FATAL_FAILURE(start(4 * 60));
  d_->start_program();
  Rect button;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_see_clock_screen(&button));
  ASSERT_NO_FATAL_FAILURE(clock_in(button));
  ASSERT_TRUE(wait_until(60s, [&] { return count((*d_->state())["activity"]) > 0; }))
      << "no activity upload";

  // Every activity upload fails from now until the fake clock is past the
  // end of the block under way and two uploads have failed.
  const auto before = checked_blocks();
  const std::int64_t current = before.rbegin()->first;
  ASSERT_TRUE(d_->set_faults(R"({"fail":["activity=503"]})"));
  const std::size_t failed_before = requests("/activity 503");
  ASSERT_TRUE(wait_until(180s, [&] {
    return num((*d_->state())["now"]) > current + BLOCK_MS + 30'000 &&
           requests("/activity 503") >= failed_before + 2;
  })) << "the outage did not span the end of the block";
  ASSERT_TRUE(d_->set_faults("{}"));
  const std::size_t failed = requests("/activity 503");
  EXPECT_EQ(checked_blocks(), before) << "a failed upload changed the service's blocks";

  // Once it answers again, the block that ended during the outage arrives
  // with its final counts, and the next one too: no block is missing.
  ASSERT_TRUE(wait_until(120s, [&] {
    auto blocks = checked_blocks();
    return blocks.count(current + BLOCK_MS) == 1 &&
           blocks[current].second > before.at(current).second;
  })) << "the blocks counted during the outage did not arrive";
  const auto after = checked_blocks();
  EXPECT_GT(after.at(current).first, before.at(current).first)
      << "the ended block kept the counts it had before the outage";
  std::int64_t expected = after.begin()->first;
  for (const auto& [at, counts] : after) {
    EXPECT_EQ(at, expected) << "a block is missing before " << at;
    expected = at + BLOCK_MS;
  }
  // One upload may have met the fault just as it was lifted.
  EXPECT_LE(requests("/activity 503"), failed + 1) << "uploads failed after the outage";
  d_->save_screen("after-outage.png");
}

}  // namespace
