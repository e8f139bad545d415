#pragma once
// The one failure type of every client operation.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "plenk_client/json.hpp"

namespace plenk_client {

// What went wrong inside the HTTP client.
enum class HttpErrorKind {
  Builder,  // the client (curl handles, root certificates) could not be set up
  Connect,  // no connection: refused, unreachable, name not resolved
  Tls,      // handshake or certificate check failed
  Timeout,  // no complete reply within the total time-out
  Request,  // sending failed or the reply was malformed
  Body,     // the reply body could not be read
  Decode,   // a 2xx body is not the expected record
};

std::string_view to_string(HttpErrorKind kind);

// The HTTP client's own error: a text for people, a kind for code, and for
// Decode the reader's error as its cause.
struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Request;
  std::string text;
  std::optional<DecodeError> source;
  bool operator==(const HttpError&) const = default;
};

inline std::string to_string(const HttpError& e) { return e.text; }
// HttpError { kind: Timeout, text: "...", source: None }
std::string debug_string(const HttpError& e);

class ClientError {
 public:
  // Transport, time-out, unreadable body, or a 2xx body that does not decode.
  using Http = HttpError;
  // A reply outside 200-299.
  struct Api {
    std::uint16_t status = 0;
    std::string code;
    std::string message;
    bool operator==(const Api&) const = default;
  };
  // The service address was refused.
  struct InvalidServer {
    bool operator==(const InvalidServer&) const = default;
  };
  using Variant = std::variant<Http, Api, InvalidServer>;

  ClientError(Http e) : value(std::move(e)) {}           // NOLINT(google-explicit-constructor)
  ClientError(Api e) : value(std::move(e)) {}            // NOLINT(google-explicit-constructor)
  ClientError(InvalidServer e) : value(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  static ClientError api(std::uint16_t status, std::string code, std::string message) {
    return Api{status, std::move(code), std::move(message)};
  }

  // The variant, or null when it is another one.
  const Http* http() const { return std::get_if<Http>(&value); }
  const Api* api() const { return std::get_if<Api>(&value); }
  bool is_invalid_server() const { return std::holds_alternative<InvalidServer>(value); }
  // The status of an Api error, else none.
  std::optional<std::uint16_t> api_status() const {
    if (auto* a = api()) return a->status;
    return std::nullopt;
  }

  bool operator==(const ClientError&) const = default;

  Variant value;
};

// "HTTP request failed: {}", "{code}: {message}" or the InvalidServer text.
std::string to_string(const ClientError& e);
// The causes below the display text: for Http the HTTP client's error and its
// own cause; none for the others.
std::vector<std::string> error_sources(const ClientError& e);
// For diagnostics: Http(HttpError { ... }), Api { status: 400, code: "...",
// message: "..." }, InvalidServer.
std::string debug_string(const ClientError& e);

inline std::ostream& operator<<(std::ostream& os, const ClientError& e) {
  return os << debug_string(e);
}
inline std::ostream& operator<<(std::ostream& os, const HttpError& e) {
  return os << debug_string(e);
}

}  // namespace plenk_client
