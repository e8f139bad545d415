#pragma once
// An in-process stand-in for the service: an HTTP or HTTPS server on
// 127.0.0.1 (ephemeral port) with scripted replies per method and path, and a
// record of every request exactly as it arrived.
//
//   test_support::FakeService svc;
//   svc.reply("POST", "/api/auth/mobile/login", 200, R"({...})");
//   ... ApiClient::create(svc.base_url()) ...
//   EXPECT_EQ(svc.requests().at(0).body, R"({"email":...})");
//
// Routes are matched on the method and the path as sent (still
// percent-encoded, without the query). Replies scripted for one route form a
// queue; the last one stays and answers every later request. A request with
// no scripted reply gets 404 with an ApiError body whose code is
// "fake_unscripted".
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, percent-encoding kept, without the query
  std::string query;  // raw text after "?", empty when there is none
  bool has_query = false;
  // Header lines as received (name as sent, value). The server's own
  // bookkeeping entries are not included.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // exact bytes

  // First value of a header, by name in any case.
  std::optional<std::string> header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header(name).has_value(); }
  // All header names in lower case, sorted.
  std::vector<std::string> header_names() const;
};

struct Reply {
  int status = 200;
  std::string body;
  // Sent as "Content-Type" when the body is not empty.
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering (on the server's thread).
  std::chrono::milliseconds delay{0};
  // Holds the reply back until release_stalled() or the service's end.
  bool stall = false;
  // Sends the status, the headers and the first half of the body at once,
  // and holds the rest back the same way.
  bool stall_body = false;

  static Reply json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply empty(int status) {
    Reply r;
    r.status = status;
    r.content_type.clear();
    return r;
  }
  static Reply stalled() {
    Reply r;
    r.stall = true;
    return r;
  }
};

// Certificate sets kept in tests/data/tls.
enum class TlsCert {
  Trusted,    // issued by the test CA for 127.0.0.1 and localhost
  WrongHost,  // issued by the test CA for another host name
  UnknownCa,  // for 127.0.0.1 and localhost, issued by a CA nobody trusts
  CnOnly,     // issued by the test CA, "localhost" in the subject CN only
  Rsa1024,    // as Trusted, on a 1024-bit RSA key (served at security level 0)
  Tls11Only,  // as Trusted, speaking nothing newer than TLS 1.1
};

// The test CA's certificate (PEM text) and its file path.
std::string test_ca_pem();
std::string test_ca_path();

class FakeService {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Plain HTTP.
  FakeService();
  // HTTPS with one of the certificate sets.
  explicit FakeService(TlsCert cert);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;
  // The same with the host name "localhost".
  std::string localhost_url() const;

  // Queues a reply for the route.
  void reply(std::string method, std::string path, int status, std::string body = {});
  void reply(std::string method, std::string path, Reply r);
  // Answers the route with a handler (replaces its queue).
  void handle(std::string method, std::string path, Handler handler);
  // Forgets the route's queue and handler.
  void clear(const std::string& method, const std::string& path);

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The requests for one route.
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
  // The last request; fails the current test when there is none.
  RecordedRequest last_request() const;
  // Waits (up to `timeout`) until at least n requests have arrived.
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Lets every reply held so far go; stalled replies that come later are
  // held again.
  void release_stalled();

 private:
  struct Route {
    std::vector<Reply> queue;
    Handler handler;
  };
  void start();
  Reply answer(const RecordedRequest& req);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, Route> routes_;
  std::vector<RecordedRequest> requests_;
  std::uint64_t release_generation_ = 0;
  bool stopping_ = false;
};

}  // namespace test_support
