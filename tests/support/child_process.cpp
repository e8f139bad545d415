/*
 * Forks a child whose standard error goes to a temporary file, then polls it without blocking
 * until it ends or a deadline passes. wait_exit() is the one place that reaps the child and fills
 * status_; running() and stop() build on it, and the destructor stops the child before removing
 * the file.
 */
#include "support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  char path[] = "/tmp/child-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return;
  stderr_path_ = path;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fd, STDERR_FILENO);
    close(fd);
    for (const std::string& entry : env) {
      const auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp() failed. _exit() skips the exit handlers and stream buffers copied
    // from the test process.
    _exit(127);
  }
  close(fd);
}

ChildProcess::~ChildProcess() {
  stop();
  if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
}

bool ChildProcess::running() { return started() && !wait_exit(std::chrono::milliseconds(0)); }

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so a known status is returned again without calling
  // waitpid().
  if (status_ || !started()) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit code is 0 to 255, so -1 cannot be mistaken for one.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ChildProcess::stderr_text() const {
  std::ifstream in(stderr_path_);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void ChildProcess::stop() {
  if (!started() || status_) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    (void)wait_exit(std::chrono::seconds(5));
  }
}

}  // namespace test_support
