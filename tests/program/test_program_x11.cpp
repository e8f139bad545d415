// The nuvoplenk program itself, started as a process on a private X desktop
// against the fake service: quitting without a tray, ctrl-q from a field,
// and a second start that brings back the first one's window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "program/desktop.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"

namespace {

using namespace std::chrono_literals;
using program_test::Desktop;
using program_test::Rect;
using test_support::ChildProcess;

const Rect CENTRED{(Desktop::WIDTH - 440) / 2, (Desktop::HEIGHT - 620) / 2, 440, 620};

class ProgramX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus: run under scripts/with-keyring.sh";
    }
    char dir[] = "/tmp/nuvoplenk-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    runtime_dir_ = dir;
  }

  void TearDown() override {
    if (!runtime_dir_.empty()) std::system(("rm -rf " + runtime_dir_).c_str());
  }

  // The program on `desktop`, with a runtime directory of this test's own
  // (so its single-instance socket is the test's alone).
  std::unique_ptr<ChildProcess> start(Desktop& desktop) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{NUVOPLENK_PROGRAM},
        std::vector<std::string>{"DISPLAY=" + desktop.display(), "QT_QPA_PLATFORM=xcb",
                                 "PLENK_SERVER=" + svc.base_url(),
                                 "XDG_RUNTIME_DIR=" + runtime_dir_});
  }

  unsigned long the_window(Desktop& desktop) {
    EXPECT_TRUE(desktop.wait_for_windows("NuvoPlenk", 1));
    const auto windows = desktop.windows_named("NuvoPlenk");
    return windows.empty() ? 0 : windows.front();
  }

  test_support::FakeService svc;
  std::string runtime_dir_;
};

TEST_F(ProgramX11, WithoutATrayClosingTheWindowQuits) {
  Desktop desktop(false);
  ASSERT_TRUE(desktop.ok());
  auto program = start(desktop);
  const unsigned long window = the_window(desktop);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(program_test::eventually([&] { return desktop.geometry(window) == CENTRED; }));
  // The window may be mapped before start-up has reached the tray.
  EXPECT_TRUE(program_test::eventually([&] {
    return program->stderr_text().find("tray icon unavailable: ") != std::string::npos;
  })) << program->stderr_text();

  desktop.request_close(window);
  EXPECT_EQ(program->wait_exit(20s), 0) << program->stderr_text();
}

TEST_F(ProgramX11, CtrlQQuitsFromAFocusedField) {
  Desktop desktop(true);
  ASSERT_TRUE(desktop.ok());
  auto program = start(desktop);
  const unsigned long window = the_window(desktop);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(program_test::eventually([&] { return desktop.geometry(window) == CENTRED; }));
  // Into the e-mail field (the sign-in card's first field), and type there.
  ASSERT_TRUE(desktop.click(CENTRED.x + 200, CENTRED.y + 214));
  ASSERT_TRUE(desktop.press("a"));
  EXPECT_FALSE(program->wait_exit(0ms));
  ASSERT_TRUE(desktop.press("ctrl+q"));
  EXPECT_EQ(program->wait_exit(20s), 0) << program->stderr_text();
}

TEST_F(ProgramX11, SecondStartBringsBackTheFirstOnesWindow) {
  Desktop desktop(true);
  ASSERT_TRUE(desktop.ok());
  auto first = start(desktop);
  const unsigned long window = the_window(desktop);
  ASSERT_NE(window, 0u);

  // With a tray, closing the window leaves the program running.
  desktop.request_close(window);
  ASSERT_TRUE(desktop.wait_for_windows("NuvoPlenk", 0));
  EXPECT_FALSE(first->wait_exit(1s));

  // A second start hands over and ends; the first opens a new window.
  auto second = start(desktop);
  EXPECT_EQ(second->wait_exit(20s), 0) << second->stderr_text();
  const unsigned long reopened = the_window(desktop);
  ASSERT_NE(reopened, 0u);
  EXPECT_TRUE(program_test::eventually([&] { return desktop.geometry(reopened) == CENTRED; }));
  EXPECT_TRUE(first->running());

  // While the window is open a further start only raises it.
  auto third = start(desktop);
  EXPECT_EQ(third->wait_exit(20s), 0);
  EXPECT_FALSE(desktop.wait_for_windows("NuvoPlenk", 2, 2s));
  EXPECT_EQ(desktop.windows_named("NuvoPlenk").size(), 1u);
}

}  // namespace
