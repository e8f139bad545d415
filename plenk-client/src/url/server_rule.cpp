#include "plenk_client/url.hpp"

namespace plenk_client {

bool is_allowed_server(std::string_view address) {
  const auto url = parse_url(address);
  if (!url || !url->host) return false;
  // Only the exact loopback spellings count; a name is never looked up, so
  // "localhost." or a host that merely resolves to 127.0.0.1 needs https.
  const std::string& host = *url->host;
  const bool this_computer = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (url->scheme != "https" && !(url->scheme == "http" && this_computer)) return false;
  if (!url->username.empty() || !url->password.empty()) return false;
  if (url->query || url->fragment) return false;
  return url->path == "/";
}

}  // namespace plenk_client
