// libcurl's multi-socket interface driven by Asio: curl says which sockets it
// wants to read or write and when it next needs a time-out; Asio waits for
// exactly that and hands control back to curl. Nothing blocks, so a request
// holds no thread while it waits on the network.
#include <chrono>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#ifdef _WIN32
#include <boost/asio/ip/tcp.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "http/reply_reader.hpp"
#include "http/transport.hpp"

namespace plenk_client::certs {
extern const unsigned char BUILTIN_ROOTS[];
extern const std::size_t BUILTIN_ROOTS_SIZE;
}  // namespace plenk_client::certs

namespace plenk_client::http {

namespace {

using Outcome = nuvoplenk::Result<HttpResponse, HttpError>;
using Completion = asio::any_completion_handler<void(Outcome)>;
using ErrorCode = boost::system::error_code;

// A socket that curl owns, watched by Asio without taking it over: it is
// released (never closed) when curl stops asking about it.
#ifdef _WIN32
using Descriptor = asio::ip::tcp::socket;
void adopt(Descriptor& d, curl_socket_t s, ErrorCode& ec) { d.assign(asio::ip::tcp::v4(), s, ec); }
void let_go(Descriptor& d) {
  ErrorCode ec;
  d.release(ec);
}
#else
using Descriptor = asio::posix::stream_descriptor;
void adopt(Descriptor& d, curl_socket_t s, ErrorCode& ec) { d.assign(s, ec); }
void let_go(Descriptor& d) {
  if (d.is_open()) d.release();
}
#endif

HttpErrorKind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return HttpErrorKind::Tls;
    default:
      return HttpErrorKind::Request;
  }
}

bool is_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string what_of(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown error";
  }
}

// Whether the server's certificate names a host in a subject alternative
// name. curl matches the host against those names and, only when there is
// none, against the subject's common name; a certificate with its name in
// the CN alone is refused here, so that fallback never runs.
bool has_subject_alt_name(X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
    const int type = sk_GENERAL_NAME_value(names, i)->type;
    if (type == GEN_DNS || type == GEN_IPADD) found = true;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// The whole chain check of every TLS connection: OpenSSL's own, then the
// name rule above for the server's certificate.
int verify_chain(X509_STORE_CTX* store, void*) {
  if (X509_verify_cert(store) <= 0) return 0;
  if (!has_subject_alt_name(X509_STORE_CTX_get0_cert(store))) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  return 1;
}

// curl's handles, each freed by its own cleanup function.
template <auto Cleanup>
struct CleanupWith {
  template <class Handle>
  void operator()(Handle* handle) const noexcept {
    Cleanup(handle);
  }
};
using MultiHandle = std::unique_ptr<CURLM, CleanupWith<&curl_multi_cleanup>>;
using EasyHandle = std::unique_ptr<CURL, CleanupWith<&curl_easy_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, CleanupWith<&curl_slist_free_all>>;

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(const asio::any_io_executor& ex, std::shared_ptr<const HttpClient> client,
           PreparedRequest request, Completion done)
      : strand_(asio::make_strand(ex)),
        timer_(strand_),
        client_(std::move(client)),
        request_(std::move(request)),
        done_(std::move(done)),
        reader_(request_.status_only) {
    errbuf_[0] = '\0';
  }

  // Reached once no handler holds the transfer any more: none waits on a
  // socket or the timer, so letting go of the sockets and the handles is all
  // that is left, and none of it throws.
  ~Transfer() { release(); }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  static void start(std::shared_ptr<Transfer> self) {
    auto& strand = self->strand_;
    asio::post(strand, [self = std::move(self)] { self->step([&] { self->begin(); }); });
  }

 private:
  struct Watch {
    explicit Watch(asio::strand<asio::any_io_executor>& strand) : descriptor(strand) {}
    Descriptor descriptor;
    int what = 0;  // CURL_POLL_IN / _OUT / _INOUT
    bool reading = false;
    bool writing = false;
  };

  enum class Stage {
    Setup,    // the handles are made and configured; curl has not started
    Running,  // the easy handle is in the multi handle: curl drives the transfer
    Done,     // the handles are released; what curl still calls back changes nothing
  };

  // Every Asio handler of the transfer runs through here. A step that
  // throws ends the transfer with an error: it must neither escape into the
  // runtime's run loop nor leave its request waiting for ever.
  template <class F>
  void step(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      const std::exception_ptr e = std::current_exception();
      if (stage_ == Stage::Done) return;
      try {
        fail(HttpErrorKind::Request, "the transfer failed: " + what_of(e));
      } catch (...) {
        release();  // nothing is left to report with
      }
    }
  }

  // curl's callbacks are C frames that nothing may be thrown through. One
  // that fails notes why and tells curl to stop; after_curl() then ends the
  // transfer with that reason.
  template <class R, class F>
  R shielded(R on_failure, F&& f) noexcept {
    try {
      return f();
    } catch (...) {
      if (!callback_failure_) callback_failure_ = std::current_exception();
      return on_failure;
    }
  }

  void begin() {
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_) return fail(HttpErrorKind::Builder, "could not create curl handles");
    if (!configure()) return;
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    if (CURLMcode mc = curl_multi_add_handle(multi_.get(), easy_.get()); mc != CURLM_OK) {
      return fail(HttpErrorKind::Builder, curl_multi_strerror(mc));
    }
    stage_ = Stage::Running;
    after_curl();
  }

  // Every option the transfer gets. Anything not set here stays at curl's
  // default; the ones below keep curl from adding headers of its own and
  // from trusting any root but ours.
  bool configure() {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(easy_.get(), option, value);
    };
    set(CURLOPT_ERRORBUFFER, errbuf_);
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(client_->total_timeout().count()));
    set(CURLOPT_FOLLOWLOCATION, 0L);

    // Trust the built-in roots only: drop the paths compiled into curl and
    // hand over the bundle from memory.
    curl_blob roots{const_cast<char*>(client_->roots().data()), client_->roots().size(),
                    CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_CAINFO_BLOB, &roots);
    set(CURLOPT_PROXY_CAINFO, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The floor is ours, not the system's OpenSSL configuration's (which
    // OPENSSL_CONF can lower): TLS 1.2 or later, and the callback below.
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_CTX_FUNCTION, &Transfer::on_ssl_context);
    // Plain HTTP to this computer must stay on it: an empty proxy keeps
    // curl from taking one from http_proxy or ALL_PROXY. Requests to other
    // hosts go through the environment's proxy, if any, as users behind a
    // company proxy need; TLS with the built-in roots keeps them end to end.
    if (request_.direct) set(CURLOPT_PROXY, "");

    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, this);

    const auto& method = request_.method;
    const bool has_body = request_.body.has_value();
    const char* body = has_body ? request_.body->data() : "";
    const curl_off_t body_size = has_body ? static_cast<curl_off_t>(request_.body->size()) : 0;
    if (method == "GET" && !has_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else {
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
      // POST framing even without a body, so the request carries
      // "Content-Length: 0" rather than nothing.
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, body_size);
      set(CURLOPT_POSTFIELDS, body);
    }

    bool headers_ok = true;
    auto add_header = [&](const char* line) {
      if (!append_header(line)) headers_ok = false;
    };
    bool has_content_type = false;
    for (const auto& [name, value] : request_.headers) {
      // curl sends a header line as it is given: a line break in a value (a
      // token from the service, say) would start headers of its own, and a
      // NUL would cut the value short without a word.
      if (!is_header_text(name) || !is_header_text(value)) {
        // The value is never shown: it may be the access token.
        fail(HttpErrorKind::Builder, "invalid header value for " + name);
        return false;
      }
      if (curl_strequal(name.c_str(), "Content-Type")) has_content_type = true;
      // "Name:" would make curl drop the header; "Name;" sends it empty.
      std::string line = name;
      line += value.empty() ? ";" : ": ";
      line += value;
      add_header(line.c_str());
    }
    // Headers curl would add on its own: "Accept: */*" always, "Expect:
    // 100-continue" for large bodies, a form content type for POST.
    add_header("Accept:");
    add_header("Expect:");
    if (method != "GET" && !has_content_type) add_header("Content-Type:");
    if (!headers_ok) {
      fail(HttpErrorKind::Builder, "could not build the request headers");
      return false;
    }
    set(CURLOPT_HTTPHEADER, headers_.get());

    if (rc != CURLE_OK) {
      fail(HttpErrorKind::Builder, curl_easy_strerror(rc));
      return false;
    }
    return true;
  }

  // False when curl could not make room: the list stays as it was.
  bool append_header(const char* line) {
    curl_slist* const head = headers_.release();
    curl_slist* const grown = curl_slist_append(head, line);
    headers_.reset(grown != nullptr ? grown : head);
    return grown != nullptr;
  }

  // ---- curl's callbacks (always inside a curl call made on the strand) ----

  static int on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) noexcept {
    auto* self = static_cast<Transfer*>(userp);
    return self->shielded(-1, [&] {
      if (what == CURL_POLL_REMOVE) {
        self->unwatch(s);
      } else {
        self->watch(s, what);
      }
      return 0;
    });
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) noexcept {
    auto* self = static_cast<Transfer*>(userp);
    return self->shielded(-1, [&] {
      self->set_timer(timeout_ms);
      return 0;
    });
  }

  // A count other than the one handed in makes curl end the transfer.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count,
                             void* userp) noexcept {
    auto* self = static_cast<Transfer*>(userp);
    const std::size_t n = size * count;
    return self->shielded(std::size_t{0}, [&] {
      return self->reader_.body({data, n}) == ReplyReader::Next::Continue ? n : 0;
    });
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                               void* userp) noexcept {
    auto* self = static_cast<Transfer*>(userp);
    const std::size_t n = size * count;
    return self->shielded(std::size_t{0}, [&] {
      std::string_view line(data, n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
      ReplyReader::Next next;
      if (line.empty()) {
        long status = 0;
        curl_easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        next = self->reader_.end_of_headers(status);
      } else {
        next = self->reader_.header_line(line);
      }
      return next == ReplyReader::Next::Continue ? n : 0;
    });
  }

  // Called for each new TLS connection, the proxy's included, once curl has
  // set the context up. What the system's configuration may have lowered
  // is raised again: security level 2 (no keys under 112 bits of strength,
  // no SHA-1 signatures), and the name rule of verify_chain.
  static CURLcode on_ssl_context(CURL*, void* ssl_ctx, void*) noexcept {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    SSL_CTX_set_security_level(ctx, 2);
    SSL_CTX_set_cert_verify_callback(ctx, &verify_chain, nullptr);
    return CURLE_OK;
  }

  // ---- Asio side ----

  void watch(curl_socket_t s, int what) {
    if (stage_ == Stage::Done) return;
    auto& w = watches_[s];
    if (!w) {
      w = std::make_shared<Watch>(strand_);
      ErrorCode ec;
      adopt(w->descriptor, s, ec);
      if (ec) {
        watches_.erase(s);
        pending_failure_ =
            HttpError{HttpErrorKind::Request, "cannot watch socket: " + ec.message(), {}};
        return;
      }
    }
    w->what = what;
    arm(s, w);
  }

  void unwatch(curl_socket_t s) {
    auto it = watches_.find(s);
    if (it == watches_.end()) return;
    let_go(it->second->descriptor);
    watches_.erase(it);
  }

  void arm(curl_socket_t s, const std::shared_ptr<Watch>& w) {
    if ((w->what & CURL_POLL_IN) && !w->reading) {
      w->reading = true;
      w->descriptor.async_wait(
          Descriptor::wait_read,
          [self = shared_from_this(), s, weak = std::weak_ptr<Watch>(w)](const ErrorCode& ec) {
            self->step([&] { self->ready(s, weak, CURL_CSELECT_IN, ec); });
          });
    }
    if ((w->what & CURL_POLL_OUT) && !w->writing) {
      w->writing = true;
      w->descriptor.async_wait(
          Descriptor::wait_write,
          [self = shared_from_this(), s, weak = std::weak_ptr<Watch>(w)](const ErrorCode& ec) {
            self->step([&] { self->ready(s, weak, CURL_CSELECT_OUT, ec); });
          });
    }
  }

  void ready(curl_socket_t s, const std::weak_ptr<Watch>& weak, int direction,
             const ErrorCode& ec) {
    auto w = weak.lock();
    if (!w || stage_ == Stage::Done) return;  // curl let go of the socket, or the transfer is over
    (direction == CURL_CSELECT_IN ? w->reading : w->writing) = false;
    if (ec == asio::error::operation_aborted) return;
    auto it = watches_.find(s);
    if (it == watches_.end() || it->second != w) return;
    const int wanted = direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
    if (!ec && !(w->what & wanted)) return;  // curl no longer asks for this direction
    int running = 0;
    curl_multi_socket_action(multi_.get(), s, ec ? CURL_CSELECT_ERR : direction, &running);
    after_curl();
    if (stage_ == Stage::Done) return;
    it = watches_.find(s);
    if (it != watches_.end()) arm(s, it->second);
  }

  void set_timer(long timeout_ms) {
    if (stage_ == Stage::Done) return;
    if (timeout_ms < 0) {
      timer_.cancel();
      return;
    }
    // curl must not be called back from inside its own callback, so even a
    // zero time-out goes through the timer.
    timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    timer_.async_wait([self = shared_from_this()](const ErrorCode& ec) {
      if (ec || self->stage_ == Stage::Done) return;
      self->step([&] {
        int running = 0;
        curl_multi_socket_action(self->multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
        self->after_curl();
      });
    });
  }

  // After each call into curl: end the transfer when it is done.
  void after_curl() {
    if (stage_ == Stage::Done) return;
    if (callback_failure_) {
      return fail(HttpErrorKind::Request, "the transfer failed: " + what_of(callback_failure_));
    }
    if (pending_failure_) return complete(nuvoplenk::unexpected(std::move(*pending_failure_)));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_.get()) {
        return finish(msg->data.result);
      }
    }
  }

  void finish(CURLcode rc) {
    if (rc == CURLE_OK && !reader_.headers_done()) {
      // A reply whose header block curl never passed on as ended.
      long status = 0;
      curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
      reader_.end_of_headers(status);
    }
    // Ended on purpose: the reader had all it wanted (curl reports the
    // stop as a write error).
    if (rc == CURLE_OK || reader_.done()) return complete(reader_.take());
    if (reader_.refusal() && !reader_.headers_done()) {
      return complete(nuvoplenk::unexpected(*reader_.refusal()));
    }
    HttpError error{kind_of(rc), errbuf_[0] ? std::string(errbuf_) : curl_easy_strerror(rc), {}};
    if (reader_.headers_done()) {
      // The reply is there; only its body failed (or passed the limit, which
      // take() reports instead). Whoever reads the body decides what that
      // means.
      if (error.kind != HttpErrorKind::Timeout) error.kind = HttpErrorKind::Body;
      return complete(reader_.take(std::move(error)));
    }
    complete(nuvoplenk::unexpected(std::move(error)));
  }

  void fail(HttpErrorKind kind, std::string text) {
    complete(nuvoplenk::unexpected(HttpError{kind, std::move(text), {}}));
  }

  void complete(Outcome outcome) {
    release();
    timer_.cancel();  // a wait still pending would hold the transfer until it fires
    // Resume the caller on its own executor (the one this transfer was
    // started from), never inline from inside a callback of ours.
    asio::post(strand_.get_inner_executor(),
               [done = std::move(done_), outcome = std::move(outcome)]() mutable {
                 std::move(done)(std::move(outcome));
               });
  }

  // Ends the transfer's use of curl; once is enough, and more changes nothing.
  void release() noexcept {
    const bool running = stage_ == Stage::Running;
    stage_ = Stage::Done;
    // Let go of every socket before curl closes them, so that a number the
    // system hands out again is never taken off another transfer's watch.
    for (auto& [s, w] : watches_) let_go(w->descriptor);
    watches_.clear();
    if (running) curl_multi_remove_handle(multi_.get(), easy_.get());
    easy_.reset();
    multi_.reset();
    headers_.reset();
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  std::shared_ptr<const HttpClient> client_;
  PreparedRequest request_;
  Completion done_;

  Stage stage_ = Stage::Setup;
  MultiHandle multi_;
  EasyHandle easy_;
  HeaderList headers_;
  std::optional<HttpError> pending_failure_;
  std::exception_ptr callback_failure_;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  ReplyReader reader_;
  char errbuf_[CURL_ERROR_SIZE];
};

std::optional<std::string> global_init_failure() {
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return std::string("curl initialisation failed: ") + curl_easy_strerror(rc);
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) return "curl was built without TLS";
    return std::nullopt;
  }();
  return failure;
}

}  // namespace

nuvoplenk::Result<std::shared_ptr<const HttpClient>, HttpError> HttpClient::create(
    std::optional<std::string> extra_root_pem, std::chrono::milliseconds total_timeout) {
  if (auto failure = global_init_failure()) {
    return nuvoplenk::unexpected(HttpError{HttpErrorKind::Builder, *failure, {}});
  }
  std::shared_ptr<HttpClient> client(new HttpClient);
  client->total_timeout_ = total_timeout;
  std::string_view builtin(reinterpret_cast<const char*>(certs::BUILTIN_ROOTS),
                           certs::BUILTIN_ROOTS_SIZE);
  if (extra_root_pem) {
    client->owned_roots_.reserve(builtin.size() + extra_root_pem->size() + 1);
    client->owned_roots_.append(builtin).append("\n").append(*extra_root_pem);
    client->roots_ = client->owned_roots_;
  } else {
    client->roots_ = builtin;
  }
  if (client->roots_.empty()) {
    return nuvoplenk::unexpected(
        HttpError{HttpErrorKind::Builder, "no built-in root certificates", {}});
  }
  return std::shared_ptr<const HttpClient>(std::move(client));
}

asio::awaitable<Outcome> perform(std::shared_ptr<const HttpClient> client,
                                 PreparedRequest request) {
  auto ex = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
      [&](auto handler) {
        Transfer::start(std::make_shared<Transfer>(ex, std::move(client), std::move(request),
                                                   Completion(std::move(handler))));
      },
      asio::use_awaitable);
}

}  // namespace plenk_client::http
