// nuvoplenk-devserver: the service on this computer, for development and
// tests. See help_text() for the command line and what it prints.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "faults.hpp"
#include "http.hpp"
#include "options.hpp"
#include "service.hpp"

namespace {

namespace fs = std::filesystem;

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// A new folder of our own under the temporary folder.
std::optional<fs::path> make_temp_dir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "nuvoplenk-devserver-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = devserver::parse_options(args);
  if (!parsed) {
    std::fprintf(stderr, "nuvoplenk-devserver: %s\nTry \"nuvoplenk-devserver --help\".\n",
                 parsed.error().c_str());
    return 2;
  }
  const devserver::Options& options = *parsed;
  if (options.help) {
    std::fputs(devserver::help_text().c_str(), stdout);
    return 0;
  }

  // SIGINT and SIGTERM are taken by one thread with sigwait, so that stopping
  // is ordinary code rather than a signal handler. They are blocked before
  // any other thread starts, so every thread inherits that.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A client that goes away while its reply is written must not end us.
  signal(SIGPIPE, SIG_IGN);

  fs::path data_dir;
  const bool temporary = !options.data_dir;
  if (temporary) {
    auto made = make_temp_dir();
    if (!made) {
      std::fprintf(stderr, "nuvoplenk-devserver: cannot make a temporary folder: %s\n",
                   std::strerror(errno));
      return 1;
    }
    data_dir = *made;
  } else {
    std::error_code ec;
    fs::create_directories(*options.data_dir, ec);
    if (ec || !fs::is_directory(*options.data_dir)) {
      std::fprintf(stderr, "nuvoplenk-devserver: cannot use %s as the data folder: %s\n",
                   options.data_dir->c_str(), ec ? ec.message().c_str() : "not a folder");
      return 1;
    }
    data_dir = fs::absolute(*options.data_dir);
  }
  auto remove_temp_dir = [&] {
    std::error_code ec;
    if (temporary) fs::remove_all(data_dir, ec);
  };

  devserver::Service service(devserver::ServiceConfig{options.access_ttl, options.refresh_ttl,
                                                      options.demo_password, data_dir});
  devserver::Faults faults(options.fails, options.stalls);
  httplib::Server server;
  server.set_payload_max_length(8 * 1024 * 1024);
  // Bounds how long an idle kept-alive connection delays stopping.
  server.set_keep_alive_timeout(2);
  // The HTTP library's default also sets SO_REUSEPORT, with which a second
  // server on the same port would start and take half the connections.
  // SO_REUSEADDR alone lets a restart take the port of the last run at once.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  devserver::install_routes(server, service, faults);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "nuvoplenk-devserver: cannot listen on 127.0.0.1:%d\n", options.port);
    remove_temp_dir();
    return 1;
  }

  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  say("listening: " + url);
  say("port: " + std::to_string(port));
  say("data-dir: " + data_dir.string());
  for (const std::string& line : service.describe_demo()) say(line);
  say("ready");
  std::fflush(stdout);

  std::mutex mutex;
  std::condition_variable changed;
  bool listening_over = false;
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::unique_lock lock(mutex);
    if (listening_over) return;  // woken by main after the server ended by itself
    std::fprintf(stderr, "stopping on %s\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    faults.shut_down();
    // stop() does nothing before the server runs, so a signal that comes
    // that early waits for it to run first.
    bool stopped = false;
    while (!listening_over) {
      if (!stopped && server.is_running()) {
        server.stop();
        stopped = true;
      }
      changed.wait_for(lock, std::chrono::milliseconds(50));
    }
  });

  const bool clean = server.listen_after_bind();
  {
    std::lock_guard lock(mutex);
    listening_over = true;
  }
  changed.notify_all();
  // Wakes the stopper when no signal came; when one did, this one stays
  // pending and blocked, and goes with the process.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  faults.shut_down();
  remove_temp_dir();
  std::fputs("stopped\n", stderr);
  return clean ? 0 : 1;
}
