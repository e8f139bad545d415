#pragma once
// A private X server (Xvfb) for one test program: started on a free display,
// stopped when the object goes away.
#include <string>
#include <vector>

#include <sys/types.h>

namespace test_support {

class Xvfb {
 public:
  // `screen` is Xvfb's -screen argument, e.g. "3840x1080x24"; `extra` are
  // more server arguments, e.g. {"-extension", "MIT-SCREEN-SAVER"}.
  explicit Xvfb(const std::string& screen = "1920x1080x24",
                const std::vector<std::string>& extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Runs a shell command with DISPLAY set to this server; its exit status.
  int run(const std::string& command) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace test_support
