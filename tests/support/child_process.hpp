#pragma once
// A program started by a test: its own environment additions, standard
// error kept in a file, waited for with a deadline, and stopped (SIGTERM,
// then SIGKILL) when the object goes away.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace test_support {

class ChildProcess {
 public:
  // Runs argv[0] (searched on PATH) with the current environment plus `env`
  // (NAME=value entries, which win over inherited ones).
  ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Still running (not yet waited for and not ended).
  bool running();
  // The exit status once it has ended within `limit`; -1 for a signal;
  // none while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Everything it wrote to standard error so far.
  std::string stderr_text() const;
  void stop();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
};

}  // namespace test_support
