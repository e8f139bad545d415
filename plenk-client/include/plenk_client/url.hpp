#pragma once
// A URL parser after the WHATWG URL Standard, as far as the service-address
// rule needs it, and that rule itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenk_client {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded as the standard serialises it
  std::string password;
  std::optional<std::string> host;      // serialised: domain, dotted IPv4 or "[v6]"
  std::optional<std::uint16_t> port;    // absent when it is the scheme's default
  std::string path;                     // serialised path, "/" for a bare host
  std::optional<std::string> query;     // without "?"; present even when empty
  std::optional<std::string> fragment;  // without "#"; present even when empty
  bool operator==(const Url&) const = default;
};

// Parses an absolute URL; none when the standard calls it a failure. Any
// bytes are accepted: ill-formed UTF-8 reads as U+FFFD.
std::optional<Url> parse_url(std::string_view input);

// The standard's serialisation; parsing it again gives the same Url.
std::string serialize_url(const Url& url);

// Whether a parsed host is this computer: exactly "localhost", "127.0.0.1"
// or "[::1]". A name is never looked up, so "localhost." or a host that
// merely resolves to 127.0.0.1 does not count.
bool is_this_computer(std::string_view host);

// The service-address rule: an https origin (any port, at most one trailing
// "/"), or an http one whose host is localhost, 127.0.0.1 or [::1]; no user
// information, query or fragment.
bool is_allowed_server(std::string_view address);

}  // namespace plenk_client
