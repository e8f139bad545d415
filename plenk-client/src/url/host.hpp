#pragma once
// Host parsing after the URL Standard: IPv6 in brackets, opaque hosts of
// non-special schemes, and domains (IDNA to ASCII, then IPv4 when the name
// ends in a number). Results come back already serialised.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenk_client::url_detail {

// none on failure. `input` is the host text as it stood in the URL (UTF-8).
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);  // without brackets

// Domain to ASCII with UTS #46 (non-transitional, hyphens and DNS lengths
// unchecked, bidi and joiner rules checked).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace plenk_client::url_detail
