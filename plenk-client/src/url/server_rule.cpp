/*
 * Accepts a server address only when it is bare: https, or http to this computer, then a host, an
 * optional port and the path "/".
 */
#include "plenk_client/url.hpp"

namespace plenk_client {

bool is_this_computer(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool is_allowed_server(std::string_view address) {
  const auto url = parse_url(address);
  if (!url || !url->host) return false;
  // Only the exact loopback spellings count, so "localhost." needs https.
  const bool this_computer = is_this_computer(*url->host);
  if (url->scheme != "https" && !(url->scheme == "http" && this_computer)) return false;
  if (!url->username.empty() || !url->password.empty()) return false;
  if (url->query || url->fragment) return false;
  return url->path == "/";
}

}  // namespace plenk_client
