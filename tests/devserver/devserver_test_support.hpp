#pragma once
// Runs the real nuvoplenk-devserver as a child process and talks to it: the
// start-up lines it prints, its request log, a raw HTTP client for what the
// ApiClient would never send, its JSON state dump, and the backend's jobs
// run to their end on the network runtime.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/runtime.hpp"
#include "backend/session.hpp"
#include "capture/jpeg.hpp"
#include "nuvoplenk/error.hpp"
#include "platform/credential_store.hpp"
#include "plenk_client/client_error.hpp"
#include "support/json_doc.hpp"
#include "support/run.hpp"
#include "support/run_job.hpp"

extern char** environ;

namespace devserver_test {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string EMAIL = "demo@example.com";
inline const std::string PASSWORD = "nuvoplenk-demo";

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "devserver-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the server. The constructor waits (up to 30 s) for the "ready"
// line; a server that does not get there fails the test.
class DevServer {
 public:
  explicit DevServer(std::vector<std::string> args = {}) {
    stderr_path_ = log_dir_.path() / "stderr.log";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text = {NUVOPLENK_DEVSERVER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_fd_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
    read_startup();
  }

  ~DevServer() {
    // A server still running ends on SIGTERM with status 0, or the test fails
    // (a crash or, under the sanitizers, a leak at exit shows here).
    if (pid_ > 0) {
      const int status = stop();
      if (status != 0) ADD_FAILURE() << "the server ended with status " << status << "\n" << log();
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
  }
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool ready() const { return ready_; }
  // Every start-up line, and the value of the first "key: value" line.
  const std::vector<std::string>& startup_lines() const { return lines_; }
  std::string line_value(const std::string& key) const {
    for (const auto& l : lines_) {
      if (l.rfind(key + ": ", 0) == 0) return l.substr(key.size() + 2);
    }
    return {};
  }
  int port() const { return std::stoi(line_value("port")); }
  std::string url() const { return line_value("listening"); }
  fs::path data_dir() const { return line_value("data-dir"); }

  // Sends the signal and waits (up to 30 s) for the exit; gives the exit
  // status, or -1 when the server did not end by itself.
  int stop(int sig = SIGTERM) {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, sig);
    exit_status_ = wait_exit(30s);
    pid_ = -1;
    return exit_status_;
  }
  // Waits for an exit that needs no signal (bad options, a busy port).
  int wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the server did not end; killing it";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Everything written to standard error so far.
  std::string log() const { return read_file(stderr_path_); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  void read_startup() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string pending;
    while (!ready_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{stdout_fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      const ssize_t n = read(stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;  // the server ended
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        if (lines_.back() == "ready") ready_ = true;
      }
    }
    // Bad options end the server before "ready"; that is for the test to judge.
    if (!ready_) stdout_rest_ = pending;
  }

  TempDir log_dir_;
  fs::path stderr_path_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int exit_status_ = -1;
  bool ready_ = false;
  std::vector<std::string> lines_;
  std::string stdout_rest_;
};

using test_support::Json;

inline std::unique_ptr<Json> get_json(const DevServer& server, const std::string& path) {
  auto c = server.client();
  auto res = c.Get(path);
  if (!res || res->status != 200) {
    ADD_FAILURE() << "GET " << path << " failed";
    return std::make_unique<Json>("null");
  }
  return std::make_unique<Json>(res->body);
}

inline std::unique_ptr<Json> state(const DevServer& server) {
  return get_json(server, "/_dev/state");
}

inline std::string text(simdjson::dom::element v) { return std::string(std::string_view(v)); }

inline std::size_t count(simdjson::dom::element list) { return simdjson::dom::array(list).size(); }

// Replaces the server's faults; the body is the fault endpoint's JSON.
inline void set_faults(const DevServer& server, const std::string& json) {
  auto c = server.client();
  auto res = c.Post("/_dev/faults", json, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
}

using test_support::run;

// Runs one client operation to its end on this thread.
using test_support::run_here;

// The status and code of a failed job or client call; 0 and "" when it did
// not fail with an Api error.
struct ApiFailure {
  int status = 0;
  std::string code;
  bool operator==(const ApiFailure&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ApiFailure& f) {
  return os << f.status << " " << f.code;
}
inline ApiFailure api_failure(const plenk_client::ClientError& e) {
  if (const auto* a = e.api()) return {a->status, a->code};
  return {};
}
inline ApiFailure api_failure(const nuvoplenk::Error& e) {
  const auto* c = e.find<plenk_client::ClientError>();
  return c != nullptr ? api_failure(*c) : ApiFailure{};
}
template <class T, class E>
ApiFailure api_failure(const nuvoplenk::Result<T, E>& r) {
  return r ? ApiFailure{} : api_failure(r.error());
}

// A real JPEG of the given size, from the program's own encoder.
inline std::vector<std::uint8_t> make_jpeg(std::uint32_t width, std::uint32_t height) {
  capture::RgbImage image(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>(i * 7);
  }
  auto jpeg = capture::encode_jpeg(image, 60);
  if (!jpeg) throw std::runtime_error("encode_jpeg failed");
  return std::move(jpeg).value();
}

// Needs the Secret Service (scripts/with-keyring.sh): the sign-in keeps its
// refresh token there. Each server has its own port, so its own entry.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus: run under scripts/with-keyring.sh";
    }
  }
  void forget_entry(const std::string& server) {
    auto entry = platform::CredentialEntry::open(std::string(backend::APP_ID), server);
    if (entry) (void)entry->delete_secret();
  }
  // The secret kept for the server, or none.
  std::optional<std::string> entry_secret(const std::string& server) {
    auto entry = platform::CredentialEntry::open(std::string(backend::APP_ID), server);
    if (!entry) return std::nullopt;
    auto secret = entry->get_secret();
    if (!secret) return std::nullopt;
    return std::move(secret).value();
  }
};

}  // namespace devserver_test
