/*
 * Starts an Xvfb child process and waits for it to report its display number over a pipe, which
 * display() and run() then use; the destructor ends and reaps it. No number, for instance when
 * Xvfb is not installed, leaves ok() false.
 */
#include "support/xvfb.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_support {

Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Ends with the test, also when the test is killed (a time-out).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl() would never trigger the signal, so the child checks for
    // that itself.
    if (getppid() != parent) _exit(127);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // -displayfd makes Xvfb choose a free display and write its number.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                     screen, "-nolisten",  "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // Without this close the read below would never see end of file when the child exits early.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

int Xvfb::run(const std::string& command) const {
  std::string full = "DISPLAY=" + display_ + " " + command;
  int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
