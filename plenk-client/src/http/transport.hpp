#pragma once
// The HTTP client under ApiClient: libcurl transfers driven by Asio.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "nuvoplenk/result.hpp"
#include "plenk_client/api_client.hpp"
#include "plenk_client/client_error.hpp"

namespace plenk_client::http {

// Total time for one request: connecting, sending, waiting and reading.
inline constexpr std::chrono::milliseconds TOTAL_TIMEOUT{20'000};

struct PreparedRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // The caller looks at the status only: a 2xx reply ends the transfer as
  // soon as its headers are in, its body unread.
  bool status_only = false;
  // The target is this computer: no proxy from the environment may carry
  // the request (it would travel in the clear, token and password too).
  bool direct = false;
};

// Holds what every transfer of one ApiClient shares: the root certificates
// and the total time-out. Each transfer gets curl handles of its own, so no
// connection outlives its request.
class HttpClient {
 public:
  // The built-in roots, plus one more PEM text when given; a total time-out
  // other than TOTAL_TIMEOUT. Both are for tests only.
  static nuvoplenk::Result<std::shared_ptr<const HttpClient>, HttpError> create(
      std::optional<std::string> extra_root_pem,
      std::chrono::milliseconds total_timeout = TOTAL_TIMEOUT);

  // The PEM bundle handed to TLS.
  std::string_view roots() const { return roots_; }
  std::chrono::milliseconds total_timeout() const { return total_timeout_; }

 private:
  HttpClient() = default;
  std::string owned_roots_;
  std::string_view roots_;
  std::chrono::milliseconds total_timeout_ = TOTAL_TIMEOUT;
};

// Runs the request on the awaiting coroutine's executor. A transport failure
// is the error; a reply that arrived with an unreadable body (or one past
// MAX_REPLY_BODY) is a reply with `body_error` set.
asio::awaitable<nuvoplenk::Result<HttpResponse, HttpError>> perform(
    std::shared_ptr<const HttpClient> client, PreparedRequest request);

}  // namespace plenk_client::http
