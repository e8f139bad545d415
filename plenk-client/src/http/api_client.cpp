/*
 * Builds HTTP requests to the service and sorts their replies into values and ClientErrors.
 * ApiClient::create checks the service address once; request() then hands out a builder, which
 * send() or send_for_status() uses up. Both go through send_prepared, which normalises the URL
 * before the transport sees it. A status outside 200-299 still counts as a successful send and
 * turns into an error only in check_status, so a caller of send() has to pass the reply on to it.
 */
#include "plenk_client/api_client.hpp"

#include <string>

#include "http/transport.hpp"
#include "nuvoplenk/try.hpp"
#include "plenk_client/url.hpp"

namespace plenk_client {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// The high four bits give the first digit, the low four the second: 0xE9 becomes "%E9". A signed
// char could index HEX below zero, hence the unsigned parameter.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0xF];
}

// ASCII only and independent of the locale, unlike std::isalnum, so each byte of a multi-byte
// UTF-8 character gets escaped.
bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// application/x-www-form-urlencoded, byte by byte as the URL Standard
// serialises it: space becomes "+", only alphanumerics and "*-._" stay.
void append_form_encoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
}

ClientTask<HttpResponse> send_prepared(std::shared_ptr<const http::HttpClient> client,
                                       http::PreparedRequest request) {
  // curl is handed the URL as the URL Standard reads it, the reading that
  // admitted the service address: curl's own parser sees some spellings
  // differently (it would look up "127.0.0.1." by name, for one), and then a
  // plain-HTTP request could leave this computer.
  auto url = parse_url(request.url);
  if (!url) {
    co_return nuvoplenk::unexpected(
        ClientError(HttpError{HttpErrorKind::Builder, "invalid request URL", {}}));
  }
  request.url = serialize_url(*url);
  // Tested on the parsed host, not the caller's spelling; when set, the transport ignores the
  // environment's proxy.
  request.direct = url->host && is_this_computer(*url->host);
  NUVOPLENK_CO_TRY(auto response, co_await http::perform(std::move(client), std::move(request)));
  co_return response;
}

}  // namespace

// Encoding cannot protect these two ids: dots stay as they are, and the URL parser in
// send_prepared resolves "/a/../b" to "/b", which would address another resource. Even "%2E%2E"
// counts as ".." there, so they are refused.
ClientResult<std::string> path_segment(std::string_view id) {
  if (id == "." || id == "..") {
    return nuvoplenk::unexpected(
        ClientError(HttpError{HttpErrorKind::Builder,
                              "the id \"" + std::string(id) + "\" cannot name a path segment",
                              {}}));
  }
  return encode_path_segment(id);
}

// "%" is escaped too, so an id is taken literally: "a/b" becomes "a%2Fb" and "%2F" becomes
// "%252F".
std::string encode_path_segment(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (unsigned char c : id) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

// ---- RequestBuilder -------------------------------------------------------

RequestBuilder& RequestBuilder::header(std::string name, std::string value) & {
  // Appends without replacing: a name given twice is sent twice.
  headers_.emplace_back(std::move(name), std::move(value));
  return *this;
}

RequestBuilder& RequestBuilder::json(std::string json_text) & {
  body_ = std::move(json_text);
  return header("Content-Type", "application/json");
}

RequestBuilder& RequestBuilder::query(const std::vector<QueryPair>& pairs) & {
  if (pairs.empty()) return *this;
  // A URL that already has a query is continued, so calls add up: from=1, then to=2, gives
  // "?from=1&to=2".
  url_ += url_.find('?') == std::string::npos ? '?' : '&';
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) url_ += '&';
    first = false;
    append_form_encoded(url_, name);
    url_ += '=';
    append_form_encoded(url_, value);
  }
  return *this;
}

RequestBuilder& RequestBuilder::body(std::string bytes) & {
  body_ = std::move(bytes);
  return *this;
}

// Moves the parts into the task's own frame, so the builder need not outlive this call, but it is
// spent afterwards.
ClientTask<HttpResponse> RequestBuilder::send() && {
  return send_prepared(std::move(http_),
                       http::PreparedRequest{std::move(method_), std::move(url_),
                                             std::move(headers_), std::move(body_)});
}

ClientTask<HttpResponse> RequestBuilder::send_for_status() && {
  http::PreparedRequest request{std::move(method_), std::move(url_), std::move(headers_),
                                std::move(body_)};
  request.status_only = true;
  return send_prepared(std::move(http_), std::move(request));
}

// ---- Status and decoding --------------------------------------------------

ClientResult<HttpResponse> check_status(HttpResponse response) {
  if (response.status >= 200 && response.status <= 299) return response;
  // An error body that is unreadable or not an ApiError must not hide the status: a 502 with an
  // HTML page becomes code "http_error" with "Server returned HTTP 502".
  if (!response.body_error) {
    if (auto body = decode<ApiError>(response.body)) {
      return nuvoplenk::unexpected(
          ClientError::api(response.status, std::move(body->code), std::move(body->message)));
    }
  }
  return nuvoplenk::unexpected(ClientError::api(
      response.status, "http_error", "Server returned HTTP " + std::to_string(response.status)));
}

ClientError decode_failure(DecodeError error) {
  return HttpError{HttpErrorKind::Decode, "error decoding response body", std::move(error)};
}

ClientTask<void> send_checked(RequestBuilder request) {
  NUVOPLENK_CO_TRY(auto sent, co_await std::move(request).send_for_status());
  // Only the error matters here; a 2xx reply is dropped without decoding its body.
  NUVOPLENK_CO_TRYV(check_status(std::move(sent)));
  co_return ClientResult<void>{};
}

// ---- ApiClient ------------------------------------------------------------

TransportPolicy& TransportPolicy::real() {
  struct BuiltIn final : TransportPolicy {
    std::optional<std::string> extra_root_pem() const override { return std::nullopt; }
    std::chrono::milliseconds total_timeout() const override { return http::TOTAL_TIMEOUT; }
  };
  static BuiltIn* const built_in = new BuiltIn;  // never destroyed: see nuvoplenk::Seam
  return *built_in;
}

ClientResult<ApiClient> ApiClient::create(std::string_view server,
                                          std::optional<std::string> access_token) {
  if (!is_allowed_server(server)) return nuvoplenk::unexpected(ClientError::InvalidServer{});
  const TransportPolicy& policy = TransportPolicy::instance();
  NUVOPLENK_TRY(auto http,
                http::HttpClient::create(policy.extra_root_pem(), policy.total_timeout()));
  std::string_view base = server;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return ApiClient(std::string(base), std::move(access_token), std::move(http));
}

std::chrono::milliseconds ApiClient::total_timeout() const { return http_->total_timeout(); }

RequestBuilder ApiClient::request(std::string_view method, std::string_view path) const {
  RequestBuilder builder(http_, std::string(method), base_url_ + std::string(path));
  if (access_token_) builder.header("Authorization", "Bearer " + *access_token_);
  return builder;
}

}  // namespace plenk_client
