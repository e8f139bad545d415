#pragma once
// One answer of the server, before it is handed to the HTTP library.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_out.hpp"

namespace devserver {

struct Reply {
  int status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(int status, std::string body) {
    return Reply{status, "application/json", std::move(body), {}};
  }
  static Reply empty(int status) { return Reply{status, {}, {}, {}}; }
};

// The service's error body, {"code":"...","message":"..."}.
inline Reply api_error(int status, std::string_view code, std::string_view message) {
  return Reply::json(status,
                     to_json_text(plenk_client::ApiError{std::string(code), std::string(message)}));
}

}  // namespace devserver
