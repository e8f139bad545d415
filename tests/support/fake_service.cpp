/*
 * Runs a scripted HTTP or HTTPS server on a thread of its own for as long as the object lives.
 * Both constructors build the server and hand over to start(), whose one handler takes each
 * request through record(), stores it, asks answer() for the reply and then writes or holds it.
 * The test's thread scripts routes and reads the record meanwhile, so routes, requests, the
 * release counter and the stop flag share one mutex. One condition variable reports new requests,
 * releases and the stop alike, so its waiters test a predicate.
 */
#include "support/fake_service.hpp"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

namespace test_support {

namespace {

std::string tls_file(const std::string& name) {
  return std::string(NUVOPLENK_TEST_DATA) + "/tls/" + name;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Entries the server library files among the headers for its own use; they
// never came over the wire.
bool is_bookkeeping(const std::string& name) {
  static const char* const names[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// Splits at the first "?" of the raw target: "/a%20b?x=1" gives path "/a%20b" and query "x=1".
// "/a?" sets has_query with an empty query, which "/a" does not.
RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  const std::string& target = req.target;
  auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) {
    r.has_query = true;
    r.query = target.substr(q + 1);
  }
  for (const auto& [name, value] : req.headers) {
    if (!is_bookkeeping(name)) r.headers.emplace_back(name, value);
  }
  r.body = req.body;
  return r;
}

// A client that gives up (a time-out) closes its end while a held reply is
// still to be written; over TLS that write would raise SIGPIPE and end the
// whole test program.
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace

std::string test_ca_path() { return tls_file("ca.pem"); }

std::string test_ca_pem() {
  std::ifstream in(test_ca_path(), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + test_ca_path());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Both sides are lowered, since header names carry no case in HTTP. A header sent with an empty
  // value yields an empty string, not nullopt, so has_header() still sees it.
  const std::string want = lower(name);
  for (const auto& [n, v] : headers) {
    if (lower(n) == want) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(lower(h.first));
  std::sort(names.begin(), names.end());
  return names;
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeService::FakeService(TlsCert cert) : tls_(true) {
  std::string name;
  bool weak = false;  // a server the system's own security level would refuse to run
  switch (cert) {
    case TlsCert::Trusted:
      name = "server";
      break;
    case TlsCert::WrongHost:
      name = "wrong-host";
      break;
    case TlsCert::UnknownCa:
      name = "unknown-ca-server";
      break;
    case TlsCert::CnOnly:
      name = "cn-only";
      break;
    case TlsCert::Rsa1024:
      name = "rsa1024";
      weak = true;
      break;
    case TlsCert::Tls11Only:
      name = "server";
      weak = true;
      break;
  }
  // The callback runs inside the SSLServer constructor, so capturing locals by reference holds. A
  // false from it leaves the server invalid, which the is_valid() check turns into an exception.
  auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    // Level 0 lifts OpenSSL's limits on key size and protocol version; at a higher level the
    // 1024-bit key or TLS 1.1 may be refused before a client gets to judge it.
    if (weak) SSL_CTX_set_security_level(&ctx, 0);
    if (cert == TlsCert::Tls11Only && !SSL_CTX_set_max_proto_version(&ctx, TLS1_1_VERSION)) {
      return false;
    }
    return SSL_CTX_use_certificate_chain_file(&ctx, tls_file(name + ".pem").c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, tls_file(name + ".key").c_str(), SSL_FILETYPE_PEM) ==
               1;
  });
  if (!server->is_valid()) throw std::runtime_error("cannot load certificate set " + name);
  server_ = std::move(server);
  start();
}

void FakeService::start() {
  ignore_sigpipe();
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec = record(req);
    std::uint64_t generation = 0;
    {
      // Taken with the record, so a release that follows a test's
      // wait_for_requests() always lets this reply go.
      std::lock_guard lock(mutex_);
      requests_.push_back(rec);
      generation = release_generation_;
    }
    changed_.notify_all();
    Reply r = answer(rec);
    if (r.delay.count() > 0) std::this_thread::sleep_for(r.delay);
    if (r.stall) {
      std::unique_lock lock(mutex_);
      // A request recorded at generation 0 waits until release_stalled() makes it 1; one recorded
      // afterwards holds 1 and waits for 2.
      changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
    }
    res.status = r.status;
    for (const auto& [name, value] : r.headers) res.set_header(name, value);
    if (r.stall_body) {
      const std::string type = r.content_type.empty() ? "application/octet-stream" : r.content_type;
      // The library calls the provider again until the whole size is out. With a 10-byte body the
      // call at offset 0 writes bytes 0 to 4; the call at offset 5 waits for the release and
      // writes the rest. The body is captured by copy because the provider runs after this handler
      // has returned.
      res.set_content_provider(
          r.body.size(), type,
          [this, generation, body = r.body](std::size_t offset, std::size_t,
                                            httplib::DataSink& sink) {
            const std::size_t half = body.size() / 2;
            if (offset < half) return sink.write(body.data(), half);
            {
              std::unique_lock lock(mutex_);
              changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
            }
            return sink.write(body.data() + offset, body.size() - offset);
          });
    } else if (!r.body.empty()) {
      res.set_content(r.body,
                      r.content_type.empty() ? "application/octet-stream" : r.content_type.c_str());
    }
  };
  // Every method and every path lands in the one handler.
  const std::string all = R"([\s\S]*)";
  // The library also sends HEAD requests to the Get handlers; they are recorded and looked up as
  // HEAD, so a route scripted for GET does not answer them.
  server_->Get(all, handler);
  server_->Post(all, handler);
  server_->Put(all, handler);
  server_->Patch(all, handler);
  server_->Delete(all, handler);
  server_->Options(all, handler);

  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket already listens, so clients may connect at once; but stop()
  // only works once the accept loop runs, so wait for that.
  while (!server_->is_running()) std::this_thread::yield();
}

FakeService::~FakeService() {
  {
    // Set under the mutex so that a held reply cannot test its predicate and then miss the notify.
    // This comes before stop() and join(), because a worker still parked on a held reply would
    // keep the server thread from ending.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeService::localhost_url() const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

void FakeService::reply(std::string method, std::string path, int status, std::string body) {
  Reply r = body.empty() ? Reply::empty(status) : Reply::json(status, std::move(body));
  reply(std::move(method), std::move(path), std::move(r));
}

void FakeService::reply(std::string method, std::string path, Reply r) {
  std::lock_guard lock(mutex_);
  auto& route = routes_[{std::move(method), std::move(path)}];
  route.handler = nullptr;
  route.queue.push_back(std::move(r));
}

void FakeService::handle(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  auto& route = routes_[{std::move(method), std::move(path)}];
  route.queue.clear();
  route.handler = std::move(handler);
}

void FakeService::clear(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  routes_.erase({method, path});
}

Reply FakeService::answer(const RecordedRequest& req) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find({req.method, req.path});
    if (it != routes_.end()) {
      Route& route = it->second;
      if (route.handler) {
        // Copied out and run below without the lock, so the handler may call back into this
        // service, and a clear() meanwhile cannot destroy it while it runs.
        handler = route.handler;
      } else if (!route.queue.empty()) {
        Reply r = route.queue.front();
        // With A and B queued, the first request gets A and leaves B; the second and later ones
        // get B.
        if (route.queue.size() > 1) route.queue.erase(route.queue.begin());
        return r;
      }
    }
  }
  if (handler) return handler(req);
  return Reply::json(404, R"({"code":"fake_unscripted","message":"no reply scripted for )" +
                              req.method + " " + req.path + "\"}");
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeService::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::vector<RecordedRequest> FakeService::requests(const std::string& method,
                                                   const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

RecordedRequest FakeService::last_request() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) {
    ADD_FAILURE() << "the fake service has received no request";
    return {};
  }
  return requests_.back();
}

// n counts from the service's start, not from this call: with 2 requests recorded, n = 2 returns
// true at once and n = 3 waits for one more. A time-out gives false.
bool FakeService::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void FakeService::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    // A counter, since a flag once set would let later stalled replies through too.
    ++release_generation_;
  }
  changed_.notify_all();
}

}  // namespace test_support
