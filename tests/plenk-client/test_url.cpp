#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "plenk_client/url.hpp"

namespace plenk_client {
namespace {

// ---- the service-address rule ----------------------------------------------

struct AddressCase {
  const char* address;
  bool allowed;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.address; }

class ServerAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddress, FollowsTheRule) {
  EXPECT_EQ(is_allowed_server(GetParam().address), GetParam().allowed) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ServerAddress,
    testing::Values(
        AddressCase{"https://example.com", true}, AddressCase{"https://example.com/", true},
        AddressCase{"https://example.com:8443", true},
        AddressCase{"https://example.com:8443/", true}, AddressCase{"HTTPS://EXAMPLE.COM/", true},
        AddressCase{"https://bücher.example", true}, AddressCase{"http://localhost", true},
        AddressCase{"http://localhost:8080/", true}, AddressCase{"http://LOCALHOST:8080", true},
        AddressCase{"http://127.0.0.1", true}, AddressCase{"http://127.0.0.1:3000/", true},
        AddressCase{"http://[::1]", true}, AddressCase{"http://[::1]:8080/", true},
        AddressCase{"http://[0:0:0:0:0:0:0:1]:8080", true},
        // number forms the standard reads as 127.0.0.1
        AddressCase{"http://127.1/", true}, AddressCase{"http://0x7f.1/", true},
        AddressCase{"http://2130706433/", true},
        // surrounding blanks are no part of a URL
        AddressCase{"  https://example.com \n", true},
        // an empty user-info part serialises to nothing
        AddressCase{"https://@example.com/", true}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ServerAddress,
    testing::Values(
        AddressCase{"http://example.com", false}, AddressCase{"http://example.com:80/", false},
        AddressCase{"http://127.0.0.2/", false}, AddressCase{"http://[::2]/", false},
        AddressCase{"http://0.0.0.0/", false}, AddressCase{"http://localhost./", false},
        AddressCase{"http://localhost.localdomain/", false},
        AddressCase{"http://[::ffff:127.0.0.1]/", false},
        AddressCase{"https://example.com/api", false}, AddressCase{"https://example.com//", false},
        AddressCase{"https://example.com/?", false}, AddressCase{"https://example.com/#", false},
        AddressCase{"https://example.com?", false}, AddressCase{"https://example.com#", false},
        AddressCase{"https://example.com/?a=1", false},
        AddressCase{"https://example.com/#top", false},
        AddressCase{"https://user@example.com/", false},
        AddressCase{"https://:secret@example.com/", false},
        AddressCase{"https://user:secret@example.com/", false},
        // the "\" ends the host, so the rest is path
        AddressCase{"http://localhost\\@evil.example/", false},
        AddressCase{"http://localhost:80@evil.example/", false},
        AddressCase{"ftp://example.com/", false}, AddressCase{"ws://localhost/", false},
        AddressCase{"wss://example.com/", false}, AddressCase{"file:///", false},
        AddressCase{"sc://localhost/", false}, AddressCase{"https://example.com:65536/", false},
        AddressCase{"not a url", false}, AddressCase{"example.com", false},
        AddressCase{"", false}));

// ---- hosts -----------------------------------------------------------------

struct HostCase {
  const char* input;
  std::optional<std::string> host;  // none: the URL is a failure
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.input; }

class HostForm : public testing::TestWithParam<HostCase> {};

TEST_P(HostForm, ParsesToTheStandardHost) {
  const auto url = parse_url(GetParam().input);
  if (!GetParam().host) {
    EXPECT_FALSE(url.has_value()) << GetParam().input << " gave host " << *url->host;
    return;
  }
  ASSERT_TRUE(url.has_value()) << GetParam().input;
  EXPECT_EQ(url->host, GetParam().host) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    IPv4, HostForm,
    testing::Values(
        HostCase{"http://127.0.0.1/", "127.0.0.1"}, HostCase{"http://0x7f.1/", "127.0.0.1"},
        HostCase{"http://2130706433/", "127.0.0.1"}, HostCase{"http://127.1/", "127.0.0.1"},
        HostCase{"http://0177.0.0.1/", "127.0.0.1"}, HostCase{"http://0x7F000001/", "127.0.0.1"},
        HostCase{"http://127.0.0.1./", "127.0.0.1"}, HostCase{"http://192.168.257/", "192.168.1.1"},
        HostCase{"http://4294967295/", "255.255.255.255"}, HostCase{"http://0x/", "0.0.0.0"},
        HostCase{"http://00/", "0.0.0.0"}, HostCase{"http://１２７.０.０.１/", "127.0.0.1"},
        HostCase{"http://%31%32%37.1/", "127.0.0.1"}, HostCase{"http://4294967296/", std::nullopt},
        HostCase{"http://256.0.0.1/", std::nullopt}, HostCase{"http://1.2.3.256/", std::nullopt},
        HostCase{"http://1.2.65536/", std::nullopt}, HostCase{"http://1.2.3.4.5/", std::nullopt},
        HostCase{"http://1.2.3.09/", std::nullopt}, HostCase{"http://0x100.1/", std::nullopt},
        HostCase{"http://99999999999999999999/", std::nullopt},
        // a name that ends in a number must be an address
        HostCase{"http://foo.09/", std::nullopt}, HostCase{"http://foo.0x/", std::nullopt},
        HostCase{"http://foo.1.2.3.4/", std::nullopt}, HostCase{"http://09.com/", "09.com"},
        HostCase{"http://1.2.3.4.com/", "1.2.3.4.com"}, HostCase{"http://0x7g.1/", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    IPv6, HostForm,
    testing::Values(
        HostCase{"http://[::1]/", "[::1]"}, HostCase{"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        HostCase{"http://[0000:0000:0000:0000:0000:0000:0000:0001]/", "[::1]"},
        HostCase{"http://[::]/", "[::]"}, HostCase{"http://[1:0::]/", "[1::]"},
        HostCase{"http://[2001:DB8::0:1]/", "[2001:db8::1]"},
        HostCase{"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
        // the first of two equally long zero runs is compressed
        HostCase{"http://[1:0:0:2:0:0:3:4]/", "[1::2:0:0:3:4]"},
        // ... and a longer later run wins over an earlier one
        HostCase{"http://[0:1:0:0:1:0:0:0]/", "[0:1:0:0:1::]"},
        // a single zero piece is never compressed
        HostCase{"http://[1:0:2:3:4:5:6:7]/", "[1:0:2:3:4:5:6:7]"},
        HostCase{"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
        HostCase{"http://[::127.0.0.1]/", "[::7f00:1]"},
        HostCase{"http://[1:2:3:4:5:6:1.2.3.4]/", "[1:2:3:4:5:6:102:304]"},
        HostCase{"http://[::1]:8080/", "[::1]"}, HostCase{"http://[::1/", std::nullopt},
        HostCase{"http://[:1]/", std::nullopt}, HostCase{"http://[1:]/", std::nullopt},
        HostCase{"http://[1::2::3]/", std::nullopt},
        HostCase{"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        HostCase{"http://[1:2:3:4:5:6:7]/", std::nullopt},
        HostCase{"http://[12345::]/", std::nullopt}, HostCase{"http://[g::]/", std::nullopt},
        HostCase{"http://[::1.2.3]/", std::nullopt},
        HostCase{"http://[::1.2.3.4.5]/", std::nullopt},
        HostCase{"http://[::01.2.3.4]/", std::nullopt},
        HostCase{"http://[::1.2.3.256]/", std::nullopt},
        HostCase{"http://[1:2:3:4:5:6:7:1.2.3.4]/", std::nullopt},
        HostCase{"http://[::%31]/", std::nullopt}, HostCase{"http://[::1]x/", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    Domains, HostForm,
    testing::Values(
        HostCase{"http://ExAmPlE.CoM/", "example.com"}, HostCase{"http://lOcAlHoSt/", "localhost"},
        HostCase{"http://bücher.de/", "xn--bcher-kva.de"},
        HostCase{"http://BÜCHER.de/", "xn--bcher-kva.de"},
        HostCase{"http://xn--bcher-kva.de/", "xn--bcher-kva.de"},
        // non-transitional: ß stays a letter of its own
        HostCase{"http://faß.de/", "xn--fa-hia.de"},
        HostCase{"http://ＥＸＡＭＰＬＥ。com/", "example.com"},
        HostCase{"http://%65xample.com/", "example.com"},
        HostCase{"http://%C3%BC.de/", "xn--tda.de"},
        // hyphens are not checked, underscores are allowed
        HostCase{"http://-x-.example/", "-x-.example"},
        HostCase{"http://a_b.example/", "a_b.example"}, HostCase{"http://a..b/", "a..b"},
        HostCase{"http://example.com./", "example.com."},
        // soft hyphen maps to nothing, leaving no host
        HostCase{"http://\u00ad/", std::nullopt}, HostCase{"http://xn--a/", std::nullopt},
        HostCase{"http://%ff.com/", std::nullopt}, HostCase{"http://%zz.com/", std::nullopt},
        HostCase{"http://％４１.com/", std::nullopt}, HostCase{"http:///", std::nullopt},
        HostCase{"http://", std::nullopt}, HostCase{"http://user@/", std::nullopt},
        HostCase{"http://:80/", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    ForbiddenCodePoints, HostForm,
    testing::Values(HostCase{"http://a b/", std::nullopt}, HostCase{"http://a%20b/", std::nullopt},
                    HostCase{"http://a<b/", std::nullopt}, HostCase{"http://a>b/", std::nullopt},
                    HostCase{"http://a^b/", std::nullopt}, HostCase{"http://a|b/", std::nullopt},
                    HostCase{"http://a[b/", std::nullopt}, HostCase{"http://a%00b/", std::nullopt},
                    HostCase{"http://a%2Fb/", std::nullopt},
                    HostCase{"http://a%3Ab/", std::nullopt},
                    HostCase{"http://a%40b/", std::nullopt},
                    HostCase{"http://a%25b/", std::nullopt},
                    HostCase{"http://a%7Fb/", std::nullopt},
                    HostCase{"http://a\x01"
                             "b/",
                             std::nullopt},
                    // tab and newline are removed before parsing
                    HostCase{"http://ex\tam\nple.com/", "example.com"},
                    // other schemes keep the host as written, minus those code points
                    HostCase{"sc://ExAmPlE/", "ExAmPlE"}, HostCase{"sc://%41%zz/", "%41%zz"},
                    HostCase{"sc://ü/", "%C3%BC"}, HostCase{"sc://[::1]/", "[::1]"},
                    HostCase{"sc://a b/", std::nullopt}, HostCase{"sc://a^b/", std::nullopt},
                    HostCase{"sc://[1::2::3]/", std::nullopt}));

// ---- whole URLs ------------------------------------------------------------

struct SerialCase {
  const char* input;
  const char* href;
};

void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.input; }

class Serialised : public testing::TestWithParam<SerialCase> {};

TEST_P(Serialised, MatchesTheStandard) {
  const auto url = parse_url(GetParam().input);
  ASSERT_TRUE(url.has_value()) << GetParam().input;
  EXPECT_EQ(serialize_url(*url), GetParam().href) << GetParam().input;
  // the serialisation reads back as the same URL
  EXPECT_EQ(parse_url(serialize_url(*url)), url) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(SchemeAndSlashes, Serialised,
                         testing::Values(SerialCase{"HTTP://h", "http://h/"},
                                         SerialCase{"http:h", "http://h/"},
                                         SerialCase{"http:/h", "http://h/"},
                                         SerialCase{"http:\\\\h\\", "http://h/"},
                                         SerialCase{"https:////h//", "https://h//"},
                                         SerialCase{"\x01 http://h/ \x1f", "http://h/"},
                                         SerialCase{"ht\ttp://h/a\nb", "http://h/ab"}));

INSTANTIATE_TEST_SUITE_P(
    Ports, Serialised,
    testing::Values(
        SerialCase{"http://h:80/", "http://h/"}, SerialCase{"http://h:00080/", "http://h/"},
        SerialCase{"https://h:443", "https://h/"}, SerialCase{"http://h:443/", "http://h:443/"},
        SerialCase{"https://h:80/", "https://h:80/"}, SerialCase{"ws://h:80/", "ws://h/"},
        SerialCase{"wss://h:443/", "wss://h/"}, SerialCase{"ftp://h:21/", "ftp://h/"},
        SerialCase{"http://h:0/", "http://h:0/"}, SerialCase{"http://h:65535/", "http://h:65535/"},
        SerialCase{"http://h:/", "http://h/"}, SerialCase{"http://h:8080\\x", "http://h:8080/x"},
        SerialCase{"sc://h:80/", "sc://h:80/"}));

INSTANTIATE_TEST_SUITE_P(
    Paths, Serialised,
    testing::Values(
        SerialCase{"http://h/a/./b/../c", "http://h/a/c"},
        SerialCase{"http://h/a/%2e%2E/b", "http://h/b"}, SerialCase{"http://h/a/.%2e", "http://h/"},
        SerialCase{"http://h/a/%2e./", "http://h/"}, SerialCase{"http://h/a/%2E", "http://h/a/"},
        SerialCase{"http://h/../../x", "http://h/x"}, SerialCase{"http://h/..", "http://h/"},
        SerialCase{"http://h/.", "http://h/"}, SerialCase{"http://h/a/..%2fb", "http://h/a/..%2fb"},
        SerialCase{"http://h/a/...", "http://h/a/..."},
        SerialCase{"http://h\\a\\..\\b", "http://h/b"},
        SerialCase{"http://h/a b\"<>`{}^|", "http://h/a%20b%22%3C%3E%60%7B%7D%5E|"},
        SerialCase{"http://h/ä%zz%41", "http://h/%C3%A4%zz%41"},
        SerialCase{"sc://h/a\\b/../c", "sc://h/c"}, SerialCase{"sc:/a/../../b", "sc:/b"},
        SerialCase{"sc:/.//x", "sc:/.//x"}, SerialCase{"sc://h", "sc://h"},
        SerialCase{"sc:", "sc:"}, SerialCase{"mailto:a b@c?d#e", "mailto:a b@c?d#e"},
        SerialCase{"file:///C|/x/../..", "file:///C:/"},
        SerialCase{"file://localhost/a", "file:///a"}, SerialCase{"file:c:\\x", "file:///c:/x"}));

INSTANTIATE_TEST_SUITE_P(
    UserinfoQueryFragment, Serialised,
    testing::Values(SerialCase{"http://u:p@h/", "http://u:p@h/"},
                    SerialCase{"http://u:@h/", "http://u@h/"},
                    SerialCase{"http://:p@h/", "http://:p@h/"},
                    SerialCase{"http://a@b@h/", "http://a%40b@h/"},
                    SerialCase{"http://u:p:q@h/", "http://u:p%3Aq@h/"},
                    SerialCase{"http://ü s;=@h/", "http://%C3%BC%20s%3B%3D@h/"},
                    SerialCase{"http://h/?a b'\"#c d`", "http://h/?a%20b%27%22#c%20d%60"},
                    SerialCase{"sc://h/?a'", "sc://h/?a'"}, SerialCase{"http://h?#", "http://h/?#"},
                    SerialCase{"http://h/?a?b#c#d", "http://h/?a?b#c#d"}));

TEST(ParseUrl, SplitsTheParts) {
  const auto url = parse_url("HTTPS://Us%65r:p@ss@[::1]:8443/a/b?q=1#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "Us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
}

TEST(ParseUrl, RefusesWhatIsNoAbsoluteUrl) {
  for (const char* input : {"", "   ", "/path", "//h/", "1http://h/", "ht tp://h/", "http",
                            "http://h:8a/", "http://h:-1/", "http://h:65536/",
                            "http://h:99999999999999999999/", "sc://:1/", "sc://@h@/"}) {
    EXPECT_FALSE(parse_url(input).has_value()) << input;
  }
}

TEST(ParseUrl, IllFormedUtf8ReadsAsReplacementCharacter) {
  const auto url = parse_url("http://h/\xff\xc3");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/%EF%BF%BD%EF%BF%BD");
  EXPECT_FALSE(parse_url("http://\xff/").has_value());
}

}  // namespace
}  // namespace plenk_client
