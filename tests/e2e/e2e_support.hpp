#pragma once
// The end-to-end test's desktop: a private X server with a tray (trayer), a
// private D-Bus session with an unlocked gnome-keyring, the service
// emulation, and the built program, each a process of its own, driven from
// outside as a person would (xdotool keys and clicks, the window manager's
// close request) and watched through the emulation's JSON state and the
// screen's pixels. Nothing here reaches into the program.
//
// The program and the emulation run under libfaketime at RATE times the
// real clock, both on one fake time line: each process starts at the fake
// instant that line has reached when it is started, so that the periods the
// emulation stamps and the blocks the program counts agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/json_doc.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros (Success, None, Status, ...) would break the headers
// above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int RATE = 10;  // fake seconds per real second
inline constexpr const char* EMAIL = "demo@example.com";
inline constexpr const char* PASSWORD = "nuvoplenk-demo";
inline constexpr const char* COMPANY = "c-northwind";  // the demo account's first company
inline constexpr std::int64_t BLOCK_MS = 600'000;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string tail(const std::string& text, std::size_t lines) {
  std::size_t pos = text.size();
  while (lines-- > 0 && pos > 0) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return text.substr(pos + 1);
}

// Polls `done` every 100 ms until it holds or `limit` has passed.
inline bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// ---- processes -------------------------------------------------------------

using Env = std::map<std::string, std::string>;

// One child process; stdin from /dev/null, stdout and stderr to files.
// Ended with SIGTERM (then SIGKILL) when the object goes.
class Process {
 public:
  Process(std::vector<std::string> argv, const Env& env, const fs::path& out, const fs::path& err) {
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> argv_p, env_p;
    for (auto& a : argv) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    for (auto& e : env_text) env_p.push_back(e.data());
    env_p.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test, also when the test is killed (a time-out).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = out == err ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0) _exit(127);
      dup2(in, STDIN_FILENO);
      dup2(o, STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      execvpe(argv_p[0], argv_p.data(), env_p.data());
      _exit(127);
    }
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0 || status_ >= 0; }
  pid_t pid() const { return pid_; }

  bool running() {
    poll_exit();
    return pid_ > 0;
  }
  // The exit status (128 + signal for a signal), once it has ended.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    wait_until(limit, [&] { return !running(); });
    if (pid_ > 0) return std::nullopt;
    return status_;
  }
  // SIGTERM, then SIGKILL after 10 s; the exit status.
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    if (!wait_exit(10s)) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      record(status);
    }
    return status_;
  }

 private:
  void poll_exit() {
    if (pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) record(status);
  }
  void record(int status) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a short command to its end; its exit status.
inline int run_command(std::vector<std::string> argv, const Env& env, const fs::path& log) {
  Process p(std::move(argv), env, log, log);
  auto status = p.wait_exit(30s);
  return status.value_or(-1);
}

// ---- the fake clock --------------------------------------------------------

inline std::int64_t real_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One fake time line: fake = origin + RATE * (real - real_origin).
class FakeClock {
 public:
  // The fake clock starts `lead_s` fake seconds before a 10-minute block
  // boundary (about ten minutes after the real time).
  explicit FakeClock(std::int64_t lead_s) {
    real_origin_ms_ = real_now_ms();
    origin_ms_ = (real_origin_ms_ / BLOCK_MS + 2) * BLOCK_MS - lead_s * 1000;
  }
  // The environment that starts a process on this line now (to the nearest
  // fake second: libfaketime takes whole seconds).
  Env env_now(const std::string& preload) const {
    const std::int64_t fake_ms = origin_ms_ + RATE * (real_now_ms() - real_origin_ms_);
    return {
        {"LD_PRELOAD", preload},
        {"FAKETIME_FMT", "%s"},
        {"FAKETIME", "@" + std::to_string((fake_ms + 500) / 1000) + " x" + std::to_string(RATE)}};
  }

 private:
  std::int64_t real_origin_ms_ = 0;
  std::int64_t origin_ms_ = 0;
};

// ---- JSON ------------------------------------------------------------------

using test_support::Json;

inline std::string str(simdjson::dom::element v) { return std::string(std::string_view(v)); }
inline std::int64_t num(simdjson::dom::element v) { return std::int64_t(v); }
inline bool is_null(simdjson::dom::element v) { return v.is_null(); }

// ---- the X server ----------------------------------------------------------

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr Rgb ACCENT{0x22, 0x63, 0x47};  // primary buttons, the running clock's stripe

// A picture of part of the screen.
struct Picture {
  Rect area;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * area.w + x)]; }
  bool is(int x, int y, Rgb c) const {
    const Rgb p = at(x, y);
    auto near = [](int a, int b) { return a - b <= 3 && b - a <= 3; };
    return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
  }
};

class XServer {
 public:
  explicit XServer(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    // Windows come and go while the tree is walked; a request about one
    // that has just gone fails, which is no error here (Xlib's default
    // handler would end the process).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  struct Window_ {
    Window id = 0;
    Rect rect;  // in root coordinates
    bool override_redirect = false;
  };

  // Mapped windows whose WM_NAME is `name` (any name when empty) and whose
  // WM_CLASS instance is `instance` (any when empty), anywhere in the tree.
  std::vector<Window_> find(const std::string& name, const std::string& instance = "") {
    std::vector<Window_> found;
    walk(DefaultRootWindow(dpy_), [&](Window w) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy_, w, &a) == 0 || a.map_state != IsViewable) return;
      if (!name.empty() && window_name(w) != name) return;
      if (!instance.empty() && class_instance(w) != instance) return;
      found.push_back({w, root_rect(w, a), a.override_redirect != 0});
    });
    return found;
  }

  std::optional<Window_> main_window() {
    auto found = find("NuvoPlenk");
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  // The tray's panel (trayer) and the program's icon docked in it.
  std::optional<Window_> tray_icon() {
    auto panels = find("panel");
    if (panels.empty()) return std::nullopt;
    std::optional<Window_> icon;
    walk(panels.front().id, [&](Window w) {
      XWindowAttributes a;
      if (icon || XGetWindowAttributes(dpy_, w, &a) == 0 || a.map_state != IsViewable) return;
      if (class_instance(w) == "nuvoplenk") icon = Window_{w, root_rect(w, a), false};
    });
    return icon;
  }

  Picture grab(const Rect& r) {
    Picture pic{r, {}};
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), r.x, r.y, static_cast<unsigned>(r.w),
                            static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (img == nullptr) return Picture{};
    pic.pixels.reserve(static_cast<std::size_t>(r.w * r.h));
    for (int y = 0; y < r.h; ++y) {
      for (int x = 0; x < r.w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        pic.pixels.push_back({static_cast<std::uint8_t>((p >> 16) & 0xff),
                              static_cast<std::uint8_t>((p >> 8) & 0xff),
                              static_cast<std::uint8_t>(p & 0xff)});
      }
    }
    XDestroyImage(img);
    return pic;
  }

  // What a window manager's close button sends: WM_PROTOCOLS with
  // WM_DELETE_WINDOW, which the window takes as the user closing it.
  void request_close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

 private:
  template <class F>
  void walk(Window w, F&& visit) {
    visit(w);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy_, w, &root, &parent, &children, &n) == 0) return;
    std::vector<Window> kids(children, children + n);
    if (children != nullptr) XFree(children);
    for (Window c : kids) walk(c, visit);
  }
  std::string window_name(Window w) {
    XTextProperty prop{};
    std::string name;
    if (XGetWMName(dpy_, w, &prop) != 0 && prop.value != nullptr) {
      name.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
      XFree(prop.value);
    }
    return name;
  }
  std::string class_instance(Window w) {
    XClassHint hint{};
    std::string instance;
    if (XGetClassHint(dpy_, w, &hint) != 0) {
      if (hint.res_name != nullptr) instance = hint.res_name;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return instance;
  }
  Rect root_rect(Window w, const XWindowAttributes& a) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  Display* dpy_;
};

// The primary button of the screen shown: the band of rows in which most of
// the window's width is the accent colour (its label is drawn inside it;
// the wordmark, dots and the stripe are far narrower).
inline std::optional<Rect> primary_button(const Picture& pic) {
  int top = -1, bottom = -1, left = pic.area.w, right = -1;
  for (int y = 0; y < pic.area.h; ++y) {
    int count = 0, first = -1, last = -1;
    for (int x = 0; x < pic.area.w; ++x) {
      if (!pic.is(x, y, ACCENT)) continue;
      ++count;
      if (first < 0) first = x;
      last = x;
    }
    if (count * 2 >= pic.area.w) {
      if (top < 0) top = y;
      if (bottom >= 0 && y != bottom + 1) break;  // a second band: keep the first
      bottom = y;
      left = std::min(left, first);
      right = std::max(right, last);
    } else if (bottom >= 0) {
      break;
    }
  }
  if (top < 0 || bottom - top < 20) return std::nullopt;
  return Rect{pic.area.x + left, pic.area.y + top, right - left + 1, bottom - top + 1};
}

// The running clock's stripe: a column of the accent colour at least 150
// pixels high at the left of the clock card (a button is far lower).
inline bool clocked_in_stripe(const Picture& pic) {
  for (int x = 0; x < pic.area.w; ++x) {
    int run = 0;
    for (int y = 0; y < pic.area.h; ++y) {
      run = pic.is(x, y, ACCENT) ? run + 1 : 0;
      if (run >= 150) return true;
    }
  }
  return false;
}

// ---- the whole desktop -----------------------------------------------------

struct Paths {
  std::string program;
  std::string devserver;
  std::string faketime;  // LD_PRELOAD: the timerfd pass-through and libfaketimeMT
  fs::path out;          // this test's folder for logs and pictures
};

class Desktop {
 public:
  Desktop(Paths paths, std::int64_t lead_s) : paths_(std::move(paths)), clock_(lead_s) {
    fs::remove_all(paths_.out);
    fs::create_directories(paths_.out);
    char pattern[] = "/tmp/nuvoplenk-e2e-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    home_ = pattern;
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Desktop() {
    program_.reset();
    keyring_.reset();
    bus_.reset();
    tray_.reset();
    x_.reset();
    devserver_.reset();
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Starts everything but the program; false (with a failure added) when a
  // piece does not come up.
  bool start() {
    xvfb_ = std::make_unique<test_support::Xvfb>("1280x800x24");
    if (!xvfb_->ok()) return fail("Xvfb did not start");
    base_ = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
             {"HOME", home_.string()},
             {"TZ", "UTC"},
             {"LANG", "C.UTF-8"},
             {"DISPLAY", xvfb_->display()},
             {"XDG_RUNTIME_DIR", (home_ / "runtime").string()},
             {"XDG_DATA_HOME", (home_ / "data").string()},
             {"XDG_CONFIG_HOME", (home_ / "config").string()}};
    x_ = std::make_unique<XServer>(xvfb_->display());
    if (!x_->ok()) return fail("cannot open the display");
    tray_ = std::make_unique<Process>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "32", "--expand", "false"},
        base_, paths_.out / "trayer.log", paths_.out / "trayer.log");
    if (!wait_until(30s, [&] { return !x_->find("panel").empty(); })) {
      return fail("trayer did not start");
    }
    // A private session bus with an unlocked keyring that holds nothing yet.
    bus_ =
        std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                           "--nopidfile", "--print-address=1"},
                                  base_, paths_.out / "bus.address", paths_.out / "dbus.log");
    if (!wait_until(30s, [&] {
          return read_file(paths_.out / "bus.address").find('\n') != std::string::npos;
        })) {
      return fail("dbus-daemon did not start");
    }
    std::string address = read_file(paths_.out / "bus.address");
    base_["DBUS_SESSION_BUS_ADDRESS"] = address.substr(0, address.find('\n'));
    std::ofstream(home_ / "keyring-password") << "e2e-keyring";
    keyring_ = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c",
                                 "exec gnome-keyring-daemon --foreground --unlock "
                                 "--components=secrets <\"$HOME/keyring-password\""},
        base_, paths_.out / "keyring.log", paths_.out / "keyring.log");
    if (!wait_until(30s, [&] { return secrets_on_bus(); })) {
      return fail("gnome-keyring did not start");
    }
    // The emulation, on the fake clock.
    Env env = base_;
    env.merge(clock_.env_now(paths_.faketime));
    devserver_ =
        std::make_unique<Process>(std::vector<std::string>{paths_.devserver, "--port", "0"}, env,
                                  paths_.out / "devserver.out", paths_.out / "devserver.log");
    if (!wait_until(30s, [&] {
          return read_file(paths_.out / "devserver.out").find("\nready\n") != std::string::npos;
        })) {
      return fail("the service emulation did not start");
    }
    const std::string out = read_file(paths_.out / "devserver.out");
    const auto at = out.find("port: ");
    port_ = std::stoi(out.substr(at + 6));
    url_ = "http://127.0.0.1:" + std::to_string(port_);
    return true;
  }

  // Starts the program (again), on the fake clock, against the emulation.
  void start_program() {
    program_.reset();
    ++program_runs_;
    Env env = base_;
    env.merge(clock_.env_now(paths_.faketime));
    env["PLENK_SERVER"] = url_;
    env["QT_QPA_PLATFORM"] = "xcb";
    program_ = std::make_unique<Process>(std::vector<std::string>{paths_.program}, env,
                                         paths_.out / "nuvoplenk.out", stderr_path());
  }
  Process& program() { return *program_; }
  fs::path stderr_path() const {
    return paths_.out / ("nuvoplenk-" + std::to_string(program_runs_) + ".stderr");
  }

  XServer& x() { return *x_; }
  const std::string& url() const { return url_; }

  // xdotool with this desktop's display.
  int xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_command(std::move(args), base_, paths_.out / "xdotool.log");
  }
  void click(int x, int y, int button = 1) {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
             std::to_string(button)});
  }

  // The emulation's state now; null when it does not answer.
  std::unique_ptr<Json> state() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    auto res = c.Get("/_dev/state");
    if (!res || res->status != 200) return std::make_unique<Json>("null");
    return std::make_unique<Json>(res->body);
  }
  bool set_faults(const std::string& json) {
    httplib::Client c("127.0.0.1", port_);
    auto res = c.Post("/_dev/faults", json, "application/json");
    return res && res->status == 200;
  }
  std::string request_log() const { return read_file(paths_.out / "devserver.log"); }

  // A picture of the whole screen as a file, for a person to look at.
  void save_screen(const std::string& name) {
    run_command({"import", "-window", "root", (paths_.out / name).string()}, base_,
                paths_.out / "import.log");
  }

  // What a failure report needs: where the files are, and the program's
  // last lines on standard error.
  std::string report() {
    save_screen("screen-at-failure.png");
    return "\nfiles: " + paths_.out.string() + " (screen-at-failure.png, nuvoplenk-N.stderr)" +
           "\nthe program's standard error (last lines):\n" + tail(read_file(stderr_path()), 30) +
           "\nthe emulation's last requests:\n" + tail(request_log(), 15);
  }

 private:
  bool fail(const std::string& what) {
    ADD_FAILURE() << what << "\n" << tail(read_file(paths_.out / "trayer.log"), 5);
    return false;
  }
  bool secrets_on_bus() {
    const fs::path log = paths_.out / "dbus-send.log";
    run_command({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"},
                base_, log);
    return read_file(log).find("true") != std::string::npos;
  }

  Paths paths_;
  FakeClock clock_;
  fs::path home_;
  Env base_;
  std::unique_ptr<test_support::Xvfb> xvfb_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Process> tray_, bus_, keyring_, devserver_, program_;
  int port_ = 0;
  std::string url_;
  int program_runs_ = 0;
};

}  // namespace e2e
