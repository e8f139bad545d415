#pragma once
// A private X desktop for the program's tests: Xvfb, optionally with trayer
// as its notification area, and what a window manager or a person does to
// the program's windows (find them, close them, type), done from the test's
// own X connection. No Xlib types here, so Qt's names stay clear of Xlib's
// macros.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/xvfb.hpp"

namespace program_test {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

class Desktop {
 public:
  static constexpr int WIDTH = 1280;
  static constexpr int HEIGHT = 900;

  explicit Desktop(bool with_tray);
  ~Desktop();

  // The server runs (and, when asked for, the tray has taken the
  // notification area).
  bool ok() const { return ok_; }
  const std::string& display() const { return xvfb_.display(); }

  // Mapped top-level windows with this title.
  std::vector<unsigned long> windows_named(const std::string& title);
  // Waits until exactly `count` such windows are mapped.
  bool wait_for_windows(const std::string& title, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));
  Rect geometry(unsigned long window);
  // What a window manager sends when the user closes a window.
  void request_close(unsigned long window);
  // Keys through the XTEST extension to the focused window, e.g. "ctrl+q".
  bool press(const std::string& keys);
  // A click (button 1 left, 3 right) at a point of the screen.
  bool click(int x, int y, int button = 1);

 private:
  test_support::Xvfb xvfb_;
  std::unique_ptr<test_support::ChildProcess> trayer_;
  void* display_ = nullptr;  // Display*
  bool ok_ = false;
};

// Polls `done` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace program_test
