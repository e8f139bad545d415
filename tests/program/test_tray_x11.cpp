// The program started in this process on a private X desktop with trayer as
// its notification area: the tray's icon, menu and tooltip, the tray menu
// driven with real clicks, closing the window and bringing it back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/app_test_support.hpp"
#include "app/tracker_app.hpp"
#include "main/program.hpp"
#include "program/desktop.hpp"
#include "tray/tray.hpp"
#include "views/main_window.hpp"

namespace {

using nuvoplenk::app::TrackerApp;
using nuvoplenk::app::TrayState;
using program_test::Desktop;
using program_test::Rect;
using test_support::FakeService;
using test_support::Reply;

// One X desktop and one QApplication on it for the whole test program.
class X11Environment : public ::testing::Environment {
 public:
  // The variables must be set before QApplication is constructed, because Qt chooses its platform
  // and display there. If the desktop did not come up, application stays null and the tests of
  // TrayX11 skip themselves.
  void SetUp() override {
    desktop = std::make_unique<Desktop>(true);
    if (!desktop->ok()) return;
    setenv("DISPLAY", desktop->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps referring to argc and argv for its whole life, so they are static and not
    // locals of this method.
    static int argc = 1;
    static char name[] = "program_tests";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
    // Closing the window must leave the event loop running, as the tray can still open a new one.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  // Qt goes before its X server does.
  void TearDown() override {
    application.reset();
    desktop.reset();
  }
  static inline std::unique_ptr<Desktop> desktop;
  static inline std::unique_ptr<QApplication> application;
};
// The initializer runs before main(), which registers the environment in time for the test run.
// GoogleTest takes ownership of the object.
const auto* const ENVIRONMENT = ::testing::AddGlobalTestEnvironment(new X11Environment);

bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return app_test::wait_until(done, limit);
}

// Runs the event loop until the program quits (true) or `limit` passes.
bool quits_within(std::chrono::milliseconds limit) {
  // A normal quit makes exec() return 0, so the watchdog leaves with a non-zero code to let the
  // caller tell a timeout from a quit.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(limit);
  return QApplication::exec() == 0;
}

std::vector<std::string> texts(const QMenu& menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu.actions()) {
    out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
  }
  return out;
}

// Separators are skipped, so positions differ from those in texts() and entry(): the six actions
// of the tray menu give four values, for status, clock, open and quit.
std::vector<bool> enabled(const QMenu& menu) {
  std::vector<bool> out;
  for (const QAction* a : menu.actions()) {
    if (!a->isSeparator()) out.push_back(a->isEnabled());
  }
  return out;
}

class TrayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!X11Environment::application) GTEST_SKIP() << "no X desktop with a tray";
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus: run under scripts/with-keyring.sh";
    }
    // The replies are in place before run_app(), so that the program's first requests already find
    // them.
    svc.reply("POST", app_test::LOGIN, 200,
              session_test::auth_json("access", "refresh", app_test::FAR_EXPIRY));
    svc.reply("GET", app_test::COMPANIES, 200, "[" + app_test::company_json("c1", "Acme") + "]");
    svc.reply("GET", app_test::ACTIVE, 200, "null");
    svc.reply("GET", app_test::company_path("c1", "/tracking"), 200,
              app_test::settings_json(false, false, std::nullopt));
    svc.reply("GET", app_test::company_path("c1", "/day"), 200, app_test::day_json("c1"));
    program_ = std::make_unique<nuvoplenk::program::Program>();
    program_->run_app(svc.base_url());
  }

  // GoogleTest also calls this after SetUp() has skipped, so program_ may be null and the session
  // bus is checked again. The program goes before its stored entry is cleared.
  void TearDown() override {
    program_.reset();
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) session_test::clear_entry(svc.base_url());
  }

  TrackerApp& app() { return *program_->main_app(); }
  nuvoplenk::tray::Tray& tray() {
    // The app holds its tray through a more general type; the tests need the real one for its icon
    // and menu. The exception fails the test at once instead of going on with a null pointer.
    auto* t = dynamic_cast<nuvoplenk::tray::Tray*>(app().tray.get());
    if (t == nullptr) throw std::runtime_error("no tray");
    return *t;
  }
  Desktop& desktop() { return *X11Environment::desktop; }

  // Right-clicks the icon in the notification area and clicks the entry.
  bool choose(QAction* entry) {
    QSystemTrayIcon& icon = tray().icon();
    // The icon has no area until the notification area has taken it in, and a click needs a real
    // point.
    if (!wait_until([&] { return !icon.geometry().isEmpty(); })) return false;
    const QPoint at = icon.geometry().center();
    QMenu& menu = tray().menu();
    if (!desktop().click(at.x(), at.y(), 3)) return false;
    // The menu opens through the event loop, so its entry has a usable place only after this wait.
    if (!wait_until([&] { return menu.isVisible() && !menu.actionGeometry(entry).isEmpty(); })) {
      return false;
    }
    // actionGeometry() is relative to the menu, while xdotool clicks at points of the screen.
    const QPoint item = menu.mapToGlobal(menu.actionGeometry(entry).center());
    // True means that the click was sent, not that the action has run; callers wait for its
    // effect.
    return desktop().click(item.x(), item.y(), 1);
  }

  // The index counts separators too: 0 is the status, 2 the clock entry, 3 open and 5 quit.
  QAction* entry(int index) { return tray().menu().actions().at(index); }

  void sign_in() {
    app().email_input->replace_range(std::nullopt, "ann@example.com");
    app().password_input->replace_range(std::nullopt, "secret");
    app().submit();
    // A session alone is not enough: the app must also have finished its work before a test goes
    // on.
    ASSERT_TRUE(wait_until([&] { return app().session() && !app().busy; }));
  }

  FakeService svc;
  std::unique_ptr<nuvoplenk::program::Program> program_;
};

TEST_F(TrayX11, IconMenuAndTooltipFollowTheState) {
  nuvoplenk::tray::Tray& t = tray();
  EXPECT_TRUE(t.icon().isVisible());
  // Right after start: connecting, then signed out once the restore finds
  // nothing stored.
  EXPECT_EQ(texts(t.menu()), (std::vector<std::string>{"Connecting…", "---", "Clock in",
                                                       "Open NuvoPlenk", "---", "Quit NuvoPlenk"}));
  EXPECT_EQ(enabled(t.menu()), (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(t.icon().toolTip().toStdString(), "NuvoPlenk · Connecting…");
  ASSERT_TRUE(wait_until([&] { return t.last().status_text == "Signed out"; }));
  EXPECT_EQ(t.icon().toolTip().toStdString(), "NuvoPlenk · Signed out");
  EXPECT_EQ(enabled(t.menu()), (std::vector<bool>{false, false, true, true}));

  // Signed in with a company: the clock entry is enabled.
  sign_in();
  ASSERT_TRUE(wait_until([&] { return t.last().status_text == "Not clocked in"; }));
  EXPECT_EQ(enabled(t.menu()), (std::vector<bool>{false, true, true, true}));
  // The cache key changes when the icon is replaced, so comparing keys shows whether the tray set
  // a new one.
  const qint64 idle_icon = t.icon().icon().cacheKey();

  // Clocking in from the menu: the period's status, "Clock out", the active icon.
  svc.reply("POST", app_test::company_path("c1", "/clock-in"), 200,
            session_test::time_session_json("s-run", "c1"));
  // The "null" reply from SetUp() is dropped first, so the app now learns of a running period.
  svc.clear("GET", app_test::ACTIVE);
  // The period began 25 × 3,600,000 + 180,000 = 90,180,000 ms ago, which reads "25h 03m". Hours
  // are not folded into days, and the text holds while less than a minute passes before the check.
  svc.reply("GET", app_test::ACTIVE, 200,
            app_test::active_json("s-run", "c1",
                                  nuvoplenk::now_unix_ms() - 25 * 3'600'000 - 180'000, "Acme"));
  ASSERT_TRUE(choose(entry(2)));
  ASSERT_TRUE(wait_until([&] { return t.last().clocked_in; }));
  EXPECT_EQ(t.last(), (TrayState{"On the clock · Acme · 25h 03m", "Clock out", true}));
  EXPECT_EQ(texts(t.menu())[2], "Clock out");
  EXPECT_EQ(t.icon().toolTip().toStdString(), "NuvoPlenk · On the clock · Acme · 25h 03m");
  const qint64 active_icon = t.icon().icon().cacheKey();
  EXPECT_NE(active_icon, idle_icon);

  // A state that differs only in text leaves the icon alone; the same state
  // changes nothing at all.
  t.update(TrayState{"On the clock · Acme · 25h 04m", std::nullopt, true});
  EXPECT_EQ(t.icon().icon().cacheKey(), active_icon);
  // Without a clock label the entry falls back to "Clock in" and is disabled, even though the
  // state says clocked in.
  EXPECT_EQ(texts(t.menu())[2], "Clock in");
  EXPECT_EQ(enabled(t.menu()), (std::vector<bool>{false, false, true, true}));
  t.update(TrayState{"On the clock · Acme · 25h 04m", std::nullopt, true});
  EXPECT_EQ(t.icon().icon().cacheKey(), active_icon);
  t.update(TrayState{"Not clocked in", "Clock in", false});
  EXPECT_NE(t.icon().icon().cacheKey(), active_icon);
}

TEST_F(TrayX11, ClosingKeepsTheProgramAndOpenBringsBackACentredWindow) {
  ASSERT_TRUE(wait_until([&] { return !app().window.isNull() && app().window->isVisible(); }));
  ASSERT_TRUE(desktop().wait_for_windows("NuvoPlenk", 1));
  desktop().request_close(desktop().windows_named("NuvoPlenk").at(0));
  // Closing drops the window instead of hiding it, so the wait below for a non-null window proves
  // that a new one was made.
  ASSERT_TRUE(wait_until([&] { return app().window.isNull(); }));
  EXPECT_TRUE(desktop().wait_for_windows("NuvoPlenk", 0));
  // Still running: the tick goes on and the tray answers.
  ASSERT_TRUE(wait_until([&] { return tray().last().status_text == "Signed out"; }));

  ASSERT_TRUE(choose(entry(3)));  // "Open NuvoPlenk"
  ASSERT_TRUE(wait_until([&] { return !app().window.isNull() && app().window->isVisible(); }));
  ASSERT_TRUE(desktop().wait_for_windows("NuvoPlenk", 1));
  // On the 1280 by 900 screen this is x = 420 and y = 140.
  const Rect want{(Desktop::WIDTH - 440) / 2, (Desktop::HEIGHT - 620) / 2, 440, 620};
  // The window can be mapped before it has reached its final place, so the geometry is polled.
  EXPECT_TRUE(wait_until(
      [&] { return desktop().geometry(desktop().windows_named("NuvoPlenk").at(0)) == want; }));
  EXPECT_EQ(app().window->minimumSize(), QSize(360, 480));
  EXPECT_EQ(app().window->windowTitle().toStdString(), "NuvoPlenk");
  EXPECT_FALSE(app().window->windowIcon().isNull());
  // The new window shows the sign-in card with the fields it borrowed.
  EXPECT_TRUE(app().window->isAncestorOf(app().email_input.get()));
}

TEST_F(TrayX11, QuitFromTheMenuWhileTheWindowIsClosed) {
  ASSERT_TRUE(desktop().wait_for_windows("NuvoPlenk", 1));
  desktop().request_close(desktop().windows_named("NuvoPlenk").at(0));
  ASSERT_TRUE(wait_until([&] { return app().window.isNull(); }));
  ASSERT_TRUE(choose(entry(5)));  // "Quit NuvoPlenk"
  // Nothing waits between the click and this call, so the quit is handled inside the loop that
  // exec() runs here.
  EXPECT_TRUE(quits_within(std::chrono::seconds(20)));
}

}  // namespace
