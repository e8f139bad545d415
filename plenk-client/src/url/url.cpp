// The basic URL parser of the URL Standard for absolute URLs (no base URL,
// no state override), with its serialiser.
#include "plenk_client/url.hpp"

#include <cstddef>
#include <vector>

#include "url/host.hpp"
#include "url/text.hpp"

namespace plenk_client {
namespace {

using namespace url_detail;

// Beyond the last code point, U+10FFFF, so no decoded character can equal it and the end of input
// can be handled as one more character.
constexpr char32_t EOF_CODE_POINT = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Schemes without an entry, such as "file", give none, which compares unequal to every port
// number.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

template <class S>
bool is_windows_drive_letter(const S& s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(const std::string& s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) !=
        ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "%2e" counts as "." so that an encoded dot cannot smuggle a segment past
// dot-segment removal.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// The ends are trimmed before tabs and newlines are dropped from the middle, so "http:" split by a
// line break still reads as "http:"; a space in the middle stays.
std::u32string prepare_input(std::string_view bytes) {
  const std::u32string decoded = decode_utf8(bytes);
  std::size_t begin = 0, end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (!is_tab_or_newline(decoded[i])) out.push_back(decoded[i]);
  }
  return out;
}

}  // namespace

// Runs a state machine over the decoded input, one code point a turn. A state that must leave c to
// its successor steps pointer back, and the loop's increment then presents c again. Any failure
// returns at once, so a half-filled Url never gets out.
std::optional<Url> parse_url(std::string_view input_bytes) {
  const std::u32string input = prepare_input(input_bytes);
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  Url url;
  std::vector<std::string> path;
  bool opaque_path = false;
  bool special = false;

  State state = State::SchemeStart;
  std::u32string buffer;    // scheme, authority, host and port text
  std::string path_buffer;  // the current path segment, already encoded
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  auto code_at = [&](std::ptrdiff_t i) { return i >= 0 && i < n ? input[i] : EOF_CODE_POINT; };
  auto shorten_path = [&] {
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  };

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const char32_t c = code_at(pointer);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base URL
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          for (const char32_t s : buffer) url.scheme.push_back(static_cast<char>(s));
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (code_at(pointer + 1) == '/') {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && code_at(pointer + 1) == '/') {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier "@" turns out to belong to the credentials and is put back encoded. "a@b@c"
          // first gives user name "a", then "a%40b", with host "c"; "%" is not in the userinfo
          // set, so "%40" is not encoded twice.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (const char32_t cp : buffer) {
            // Only the first ":" splits user name from password; later ones are encoded into the
            // password.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username, cp,
                                   EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address, as in "[::1]:80", where only the last
        // one starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url.host = url_detail::parse_host(buffer, !special);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::Port;
        } else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return std::nullopt;
          url.host = url_detail::parse_host(buffer, !special);
          if (!url.host) return std::nullopt;
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == EOF_CODE_POINT || c == '/' || c == '?' || c == '#' ||
                   (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so port never goes above 655359 before it is refused and
              // cannot wrap, however many digits come.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == EOF_CODE_POINT || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" names a drive, not a host: the letter stays in
            // the buffer and becomes the first path segment.
            for (const char32_t b : buffer) path_buffer.push_back(static_cast<char>(b));
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = url_detail::parse_host(buffer, !special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != EOF_CODE_POINT) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        if (c == EOF_CODE_POINT || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          // Backslash separates only for special schemes; elsewhere it is path text.
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(path_buffer)) {
            shorten_path();
            // A dot segment at the end leaves an empty last segment, which keeps the trailing
            // slash: "/a/b/.." becomes "/a/", while "/a/../b" becomes "/b".
            if (!slash) path.emplace_back();
          } else if (is_single_dot(path_buffer)) {
            if (!slash) path.emplace_back();
          } else {
            if (url.scheme == "file" && path.empty() && is_windows_drive_letter(path_buffer)) {
              // Normalises "C|" to "C:", the form shorten_path looks for.
              path_buffer[1] = ':';
            }
            path.push_back(std::move(path_buffer));
          }
          // push_back may have moved the text out; clear gives the string a known empty state for
          // the next segment.
          path_buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          // "%" is not in the set, so escapes already in the input stay as they are and
          // is_double_dot still sees "%2e".
          append_percent_encoded(path_buffer, c, EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          // emplace marks the query as present even if nothing follows, so "a:b?" keeps its "?".
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != EOF_CODE_POINT) {
          // An opaque path has no segments: text goes straight to url.path, spaces and dots kept,
          // so the join after the loop must skip it.
          append_percent_encoded(url.path, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != EOF_CODE_POINT) {
          append_percent_encoded(*url.query, c,
                                 special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != EOF_CODE_POINT) append_percent_encoded(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    // Tested after the switch, so the state has seen the end marker; one that stepped back gets
    // another turn with it.
    if (pointer >= n) break;
  }

  if (!opaque_path) {
    url.path.clear();
    // Each segment brings its own leading slash: "a" and "" give "/a/".
    for (const auto& segment : path) {
      url.path.push_back('/');
      url.path += segment;
    }
  }
  return url;
}

// The parts of a parsed Url are already encoded and are only joined here. A path of "//p" without
// a host is written as "foo:/.//p", which parse_url reads back to the same path.
std::string serialize_url(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Without this, the first empty segment would read back as a host.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace plenk_client
