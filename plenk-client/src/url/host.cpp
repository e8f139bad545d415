/*
 * Turns the host text of a URL into one normalized spelling, or nothing when the text is no valid
 * host. parse_host drives the rest: brackets lead to the IPv6 parser and serializer, opaque hosts
 * are only checked and percent-encoded, and everything else is decoded and run through ICU's IDNA
 * mapping. The IPv4 test comes after that mapping, on its ASCII result, so a number written in
 * unusual characters is still treated as an address. The only state kept between calls is the ICU
 * handle.
 */
#include "url/host.hpp"

#include <unicode/uidna.h>

#include <climits>
#include <vector>

#include "nuvoplenk/utf8.hpp"
#include "url/text.hpp"

namespace plenk_client::url_detail {
namespace {

// Gives one part more than there are dots, empty parts included, so the result always has a last
// element and callers may use back() unchecked. The parts view `s` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Any value above 2^32 fails every caller's range check, so counting stops
// there instead of overflowing on long digit runs.
constexpr std::uint64_t SATURATED = (std::uint64_t{1} << 32) + 1;

// Reads one part in the radix its prefix selects: "0x1F" is 31, "010" is 8, and "08" is refused
// because 8 is no octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" ends up empty here, and it counts as zero. A lone "0" is too short
  // for the octal branch and is read as decimal.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (const char ch : input) {
    const int digit = hex_value(static_cast<unsigned char>(ch));
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > SATURATED) value = SATURATED;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains bar more than opaque hosts do: also the percent sign, DEL and the remaining control
// characters.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Opened on the first call and kept for the life of the process. A failed opening is remembered as
// null too, and domain_to_ascii then refuses every domain.
const UIDNA* uts46() {
  // The standard's flags: CheckBidi and CheckJoiners on, non-transitional,
  // UseSTD3ASCIIRules off. ICU has no switch for CheckHyphens or
  // VerifyDnsLength; their errors are ignored below instead.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) nuvoplenk::utf8::append(out, c);
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The bound keeps the later casts to int32_t in range, with room for the 64 extra bytes of the
  // buffer.
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the full length it needs, so the second attempt fits exactly. The
    // missing terminator then gives only a warning, which U_FAILURE does not count.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // `status` tells whether the call worked, `info.errors` what is wrong with the name; both have
    // to be looked at, since a bad label leaves `status` a success.
    if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    // A name can be mapped away entirely, such as one made only of soft hyphens, and the
    // empty-label error that would report it is among the ignored ones.
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills all the bytes the earlier ones leave: alone it may reach 2^32 - 1, as the
  // fourth of four only 255.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // "1.2.3" becomes 3 + (1 << 24) + (2 << 16), which is 1.2.0.3.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Past the end this gives a value that matches no character, so the parser can look ahead
  // without checking bounds.
  auto at = [&](std::size_t i) -> char32_t { return i < n ? input[i] : char32_t{0xFFFFFFFF}; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // `compress` is the index of the first piece after the "::". Counting a piece for it means a
    // "::" stands for at least one zero piece.
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so they are read again as
      // decimal. The tail fills two pieces, hence the limit of 6 on `piece`.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            // Storing the first digit apart from the others lets the next branch refuse a leading
            // zero: "0" passes, "01" does not.
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: 1.2 gives 1 * 0x100 + 2 = 0x0102, and `piece` moves
        // on after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something; a closing "::" gets past this because its
      // second colon is still ahead.
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces read after the "::" to the end, last one first, leaving zeros in the gap.
    // "1::2:3" has 2 and 3 at indexes 2 and 3 with `swaps` 2; they end at 6 and 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs, and starting from a length of 1
    // leaves a single zero piece written as "0". With no run found, `best_start` stays 8 and
    // matches no index.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // After an earlier piece its own colon is already written, so one more completes the "::";
      // at the very start both are needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zeros are dropped but the last digit is always written: 0x0db8 gives "db8" and 0
      // gives "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(HEX[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  // Opaque hosts get no IDNA mapping and no IPv4 reading, and an empty one is valid here, while an
  // empty domain is refused.
  if (is_opaque) {
    std::string out;
    for (const char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return std::nullopt;
      append_percent_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
  }
  // Percent-decoding may leave bytes that are no UTF-8; decoding again turns
  // them into U+FFFD, which IDNA refuses.
  const std::string domain = to_utf8(decode_utf8(percent_decode(to_utf8(input))));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (const char ch : *ascii) {
    // ToASCII gives ASCII only; anything else would mean ICU let through
    // what it should have refused.
    const auto c = static_cast<unsigned char>(ch);
    // This also catches characters that were percent-encoded in the input: "%2F" has become a
    // slash by now, and ICU lets it through as the STD3 rules are off.
    if (c >= 0x80 || is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace plenk_client::url_detail
