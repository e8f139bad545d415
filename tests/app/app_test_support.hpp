#pragma once
// Shared by the desktop program's tests: one headless QApplication, the test
// doubles of the program's seams (clock, idle time, random source, tick
// timer, browser, screenshot, window, tray), a wait that drives the Qt event
// loop until a condition holds, and a fixture with TrackerApp against the
// fake service and the real Secret Service (scripts/with-keyring.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/seams.hpp"
#include "app/tracker_app.hpp"
#include "app/tray_state.hpp"
#include "backend/session_test_support.hpp"
#include "support/credential_faults.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_service.hpp"
#include "support/qt_app.hpp"

// Fontconfig keeps a few buffers of its own until the process ends, which
// the leak checker of sanitizer builds would report for every Qt test.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace app_test {

using nuvoplenk::app::TrackerApp;
using test_support::FakeService;
using test_support::Reply;

// 2023-11-14T22:13:20Z, a Tuesday.
inline constexpr std::int64_t START = 1'700'000'000'000;
// Access tokens in the tests expire long after any clock a test sets.
inline constexpr std::int64_t FAR_EXPIRY = 4'000'000'000'000;

using test_support::qt_app;

// Drives the event loop until `done()` holds; false after `limit`. Every
// result of a job reaches TrackerApp through this loop.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the queued calls that are already due (deferred calls, re-renders).
inline void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// ---- seams ------------------------------------------------------------------
// The doubles live as long as the process and are never destroyed: jobs that
// are still running when a test (or the program) ends may still ask a seam,
// and must never reach a destroyed one.

// The clock is the shared fake of tests/support; never destroyed, it stays
// installed.
inline test_support::FakeClock& fake_clock() {
  static test_support::FakeClock* const clock = new test_support::FakeClock(START);
  return *clock;
}

class FakeIdle final : public nuvoplenk::app::IdleQuery {
 public:
  static FakeIdle& get() {
    static FakeIdle* const idle = new FakeIdle;
    return *idle;
  }
  std::optional<std::uint32_t> idle_ms() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    return value_;
  }
  void set(std::optional<std::uint32_t> v) {
    std::lock_guard lock(mutex_);
    value_ = v;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    value_ = 0;
    calls_ = 0;
  }

 private:
  FakeIdle() { set_instance(this); }
  std::mutex mutex_;
  std::optional<std::uint32_t> value_ = 0;
  int calls_ = 0;
};

// UUIDs numbered 1, 2, 3, ... in their last bytes; the first 8 bytes (the
// tick's random value) are 0, so a block's screenshot falls due at its
// first sample.
class FakeRandom final : public nuvoplenk::app::RandomSource {
 public:
  static FakeRandom& get() {
    static FakeRandom* const random = new FakeRandom;
    return *random;
  }
  nuvoplenk::app::Uuid uuid_v4() override {
    const std::uint64_t n = ++count_;
    nuvoplenk::app::Uuid u;
    for (int i = 0; i < 8; ++i) u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return u;
  }
  std::uint64_t count() const { return count_.load(); }
  void reset() { count_ = 0; }

  // The text form of the n-th UUID handed out.
  static std::string text_of(std::uint64_t n) {
    nuvoplenk::app::Uuid u;
    for (int i = 0; i < 8; ++i) u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return u.text();
  }

 private:
  FakeRandom() { set_instance(this); }
  std::atomic<std::uint64_t> count_{0};
};

// Holds the tick loop's next tick until the test fires it.
class FakeTicks final : public nuvoplenk::app::TickTimer {
 public:
  static FakeTicks& get() {
    static FakeTicks* const ticks = new FakeTicks;
    return *ticks;
  }
  void start(QObject* owner, std::chrono::milliseconds delay, std::function<void()> fn) override {
    pending_owner_ = owner;
    pending_ = std::move(fn);
    delays_.push_back(delay);
  }
  // Runs the pending tick (the loop then asks for the next one); false when
  // there is none or its owner is gone.
  bool fire() {
    if (!pending_ || !pending_owner_) return false;
    auto fn = std::exchange(pending_, nullptr);
    fn();
    return true;
  }
  const std::vector<std::chrono::milliseconds>& delays() const { return delays_; }
  void reset() {
    pending_ = nullptr;
    pending_owner_ = nullptr;
    delays_.clear();
  }

 private:
  FakeTicks() { set_instance(this); }
  QPointer<QObject> pending_owner_;
  std::function<void()> pending_;
  std::vector<std::chrono::milliseconds> delays_;
};

class FakeBrowser final : public nuvoplenk::app::Browser {
 public:
  static FakeBrowser& get() {
    static FakeBrowser* const browser = new FakeBrowser;
    return *browser;
  }
  void open(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;

 private:
  FakeBrowser() { set_instance(this); }
};

class FakeScreenshots final : public nuvoplenk::app::ScreenshotSource {
 public:
  static FakeScreenshots& get() {
    static FakeScreenshots* const shots = new FakeScreenshots;
    return *shots;
  }
  nuvoplenk::Result<std::vector<std::uint8_t>> take() override {
    ++taken_;
    return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9};
  }
  int taken() const { return taken_.load(); }
  void reset() { taken_ = 0; }

 private:
  FakeScreenshots() { set_instance(this); }
  std::atomic<int> taken_{0};
};

// Plain widgets in place of the main window. Like the real one, a window
// borrows the two text inputs as children and hands them back when it goes.
class FakeWindows final : public nuvoplenk::app::WindowHost {
 public:
  ~FakeWindows() override {
    while (!windows.empty()) close_newest();
  }
  nuvoplenk::Result<QWidget*> open(TrackerApp& app) override {
    ++opens;
    if (fail_with) return nuvoplenk::unexpected(*fail_with);
    windows.push_back(std::make_unique<QWidget>());
    QWidget* w = windows.back().get();
    app.email_input->setParent(w);
    app.password_input->setParent(w);
    app.password_input->move(0, 50);
    w->resize(440, 620);
    w->show();
    return w;
  }
  void activate(QWidget* w) override {
    activated.push_back(w);
    QApplication::setActiveWindow(w);
  }

  // Closes and destroys the newest window, as the user closing it does.
  void close_newest() {
    for (QObject* child : windows.back()->children()) {
      if (auto* field = qobject_cast<nuvoplenk::input::TextInput*>(child))
        field->setParent(nullptr);
    }
    windows.pop_back();
  }

  std::vector<std::unique_ptr<QWidget>> windows;
  std::vector<QWidget*> activated;
  std::optional<nuvoplenk::Error> fail_with;
  int opens = 0;
};

class RecordingTray final : public nuvoplenk::app::TraySink {
 public:
  void update(const nuvoplenk::app::TrayState& state) override { states.push_back(state); }
  std::vector<nuvoplenk::app::TrayState> states;
};

// ---- service replies ------------------------------------------------------------

inline std::string company_json(const std::string& id, const std::string& name,
                                const std::string& role = "worker") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","role":")" + role + R"("})";
}

inline std::string active_json(const std::string& session_id, const std::string& company,
                               std::int64_t started_at, const std::string& company_name) {
  return R"({"session":{"id":")" + session_id + R"(","company_id":")" + company +
         R"(","user_id":"u1","started_at":)" + std::to_string(started_at) +
         R"(,"ended_at":null},"company_name":")" + company_name + R"("})";
}

inline std::string settings_json(bool activity, bool screenshots, std::optional<int> idle_minutes) {
  return std::string(R"({"activity":)") + (activity ? "true" : "false") + R"(,"screenshots":)" +
         (screenshots ? "true" : "false") + R"(,"idle_minutes":)" +
         (idle_minutes ? std::to_string(*idle_minutes) : "null") + "}";
}

inline std::string day_json(const std::string& company, std::int64_t worked_ms = 0,
                            std::int64_t break_ms = 0) {
  // One ended period of `worked_ms` and one break when break_ms is set.
  std::string sessions = "[]";
  if (worked_ms > 0) {
    sessions = R"([{"session":{"id":"s-old","company_id":")" + company +
               R"(","user_id":"u1","started_at":1,"ended_at":2},"duration_ms":)" +
               std::to_string(worked_ms) + "}]";
  }
  const std::string breaks =
      break_ms > 0 ? R"([{"start":1,"end":2,"duration_ms":)" + std::to_string(break_ms) + "}]"
                   : "[]";
  return R"({"company_id":")" + company +
         R"(","user_id":"u1","from":0,"to":0,"as_of":0,"worked_ms":0,"break_ms":)" +
         std::to_string(break_ms) + R"(,"sessions":)" + sessions + R"(,"breaks":)" + breaks + "}";
}

inline std::string company_path(const std::string& id, const std::string& rest) {
  return "/api/companies/" + id + rest;
}

inline const char* const REFRESH = "/api/auth/mobile/refresh";
inline const char* const LOGIN = "/api/auth/mobile/login";
inline const char* const LOGOUT = "/api/auth/logout";
inline const char* const COMPANIES = "/api/companies";
inline const char* const ACTIVE = "/api/me/active-session";

// Counts the results that reach the UI thread through the UI executor
// (queued calls on the application object), so that a test can tell that a
// result has arrived even when it was meant to change nothing.
class UiDeliveries final : public QObject {
 public:
  UiDeliveries() { qt_app().installEventFilter(this); }
  ~UiDeliveries() override { qt_app().removeEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &qt_app() && event->type() == QEvent::MetaCall) ++count_;
    return false;
  }

 private:
  int count_ = 0;
};

// ---- fixture -----------------------------------------------------------------------

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus: run under scripts/with-keyring.sh";
    }
    qt_app();
    set_zone("UTC");
    clock().set(START);
    idle().reset();
    random().reset();
    ticks().reset();
    FakeBrowser::get().opened.clear();
    FakeScreenshots::get().reset();
    script_defaults();
  }

  void TearDown() override {
    app_.reset();
    test_support::credential_faults::set_hook({});
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) session_test::clear_entry(svc.base_url());
  }

  static void set_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  static test_support::FakeClock& clock() { return fake_clock(); }
  static void advance_clock(std::int64_t ms) { clock().set(clock().now_unix_ms() + ms); }
  static FakeIdle& idle() { return FakeIdle::get(); }
  static FakeRandom& random() { return FakeRandom::get(); }
  static FakeTicks& ticks() { return FakeTicks::get(); }

  // One company, not clocked in, activity tracking on, an empty day.
  void script_defaults() {
    svc.reply("POST", REFRESH, 200, session_test::auth_json("access-1", "refresh-1", FAR_EXPIRY));
    svc.reply("POST", LOGIN, 200, session_test::auth_json("access-2", "refresh-2", FAR_EXPIRY));
    svc.reply("POST", LOGOUT, Reply::empty(204));
    svc.reply("GET", COMPANIES, 200, "[" + company_json("c1", "Acme") + "]");
    svc.reply("GET", ACTIVE, 200, "null");
    svc.reply("GET", company_path("c1", "/tracking"), 200, settings_json(true, false, 5));
    svc.reply("GET", company_path("c1", "/day"), 200, day_json("c1"));
  }

  // Replaces what a route answers.
  void set_reply(const std::string& method, const std::string& path, Reply r) {
    svc.clear(method, path);
    svc.reply(method, path, std::move(r));
  }
  void set_reply(const std::string& method, const std::string& path, int status,
                 std::string body = {}) {
    svc.clear(method, path);
    svc.reply(method, path, status, std::move(body));
  }

  // A clocked-in period in `company`, as the service reports it.
  void script_clocked_in(const std::string& company, const std::string& name,
                         std::int64_t started_at) {
    set_reply("GET", ACTIVE, 200, active_json("s-run", company, started_at, name));
  }

  TrackerApp& start(const std::string& server) {
    app_ = std::make_unique<TrackerApp>(server, windows);
    tray_ = new RecordingTray;
    app_->tray.reset(tray_);
    renders_ = 0;
    QObject::connect(app_.get(), &TrackerApp::render_requested, [this] { ++renders_; });
    return *app_;
  }
  TrackerApp& start() { return start(svc.base_url()); }

  // Starts with a stored session, which the restore turns into a sign-in
  // and a first data load.
  TrackerApp& start_signed_in() {
    session_test::set_entry(svc.base_url(), session_test::stored_json("stored-refresh"));
    TrackerApp& a = start();
    EXPECT_TRUE(wait_until([&] { return a.session() && !a.busy; }));
    return a;
  }

  TrackerApp& app() { return *app_; }
  RecordingTray& tray() { return *tray_; }

  // Re-render signals since the last call (after the queued ones have run).
  int take_renders() {
    settle();
    return std::exchange(renders_, 0);
  }

  // Fires one tick and lets what it queued run.
  void tick() {
    ASSERT_TRUE(ticks().fire());
    settle();
  }

  std::size_t count(const std::string& method, const std::string& path) const {
    return svc.requests(method, path).size();
  }

  bool wait_for(const std::string& method, const std::string& path, std::size_t n) {
    return wait_until([&] { return count(method, path) >= n; });
  }

  FakeService svc;
  FakeWindows windows;

 private:
  std::unique_ptr<TrackerApp> app_;
  RecordingTray* tray_ = nullptr;
  int renders_ = 0;
};

}  // namespace app_test
