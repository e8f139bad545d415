// The client against a service and a network that do not play fair: replies
// written byte by byte on a raw socket, and proxies from the environment.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenk_client/api_client.hpp"
#include "support/fake_service.hpp"
#include "support/raw_server.hpp"
#include "support/run.hpp"
#include "support/transport_policy.hpp"

namespace {

using plenk_client::ApiClient;
using plenk_client::ClientError;
using plenk_client::HttpErrorKind;
using test_support::FakeService;
using test_support::RawConnection;
using test_support::RawServer;
using test_support::run_here;
using ::testing::HasSubstr;

// A client that trusts the test CA beside the built-in roots.
plenk_client::ClientResult<ApiClient> create_trusting(std::string_view server,
                                                      std::string root_pem) {
  test_support::TestTransportPolicy trust({std::move(root_pem), std::nullopt});
  return ApiClient::create(server, "tok");
}

plenk_client::ClientResult<std::vector<plenk_client::Company>> companies_from(
    const std::string& server) {
  auto client = ApiClient::create(server, "tok");
  if (!client) return nuvoplenk::unexpected(client.error());
  return run_here(client->companies());
}

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

// ---- Replies that would exhaust memory ---------------------------------------

// A body that never ends: the client stops reading at its limit and fails
// with a clear error, long before the total time-out, and lives on.
TEST(HostileService, EndlessBodyStopsAtTheLimit) {
  RawServer raw([](RawConnection& c) {
    c.read_head();
    if (!c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n")) {
      return;
    }
    const std::string piece = chunk(std::string(64 * 1024, ' '));
    while (c.write(piece)) {
    }
  });

  auto result = companies_from(raw.base_url());
  ASSERT_FALSE(result);
  const auto* http = result.error().http();
  ASSERT_NE(http, nullptr) << result.error();
  EXPECT_EQ(http->kind, HttpErrorKind::Body);
  EXPECT_EQ(http->text, "the reply body is larger than 8 MiB");
  // What the server got out before the client hung up: the limit and what
  // the sockets' buffers hold, nothing like line speed for 20 seconds.
  EXPECT_LT(raw.written(), std::size_t{64} << 20);
}

// Codings that curl would inflate on the fly are refused before any of the
// body is read, so a small reply cannot grow in memory. Each body here is
// gzip of the valid reply "[]".
TEST(HostileService, TransferCodingsOtherThanChunkedAreRefused) {
  const std::string gzip_of_empty_list(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x8b\x8e\x05\x00\x29\xbb\x4c\x0d\x02\x00\x00\x00",
      22);
  struct Case {
    std::string name;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"gzip, chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: gzip, chunked\r\n\r\n" +
           chunk(gzip_of_empty_list) + "0\r\n\r\n"},
      {"gzip to the end of the connection",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
       "transfer-encoding: GZIP\r\n\r\n" +
           gzip_of_empty_list},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    RawServer raw([&](RawConnection& c) {
      c.read_head();
      c.write(tc.reply);
    });
    auto result = companies_from(raw.base_url());
    ASSERT_FALSE(result);
    const auto* http = result.error().http();
    ASSERT_NE(http, nullptr) << result.error();
    EXPECT_EQ(http->kind, HttpErrorKind::Request);
    EXPECT_EQ(http->text, "the reply uses a transfer coding other than chunked");
  }
}

// ---- Proxies from the environment ---------------------------------------------

// Proxy variables for the length of one test, as curl reads them.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : NAMES) setenv(name, proxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const char* name : NAMES) unsetenv(name);
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* NAMES[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                          "ALL_PROXY"};
};

// A request to this computer would go to the proxy in the clear, bearer
// token and all; it must go straight to its target instead.
TEST(Proxies, RequestsToThisComputerNeverUseOne) {
  RawServer proxy([](RawConnection& c) { c.read_head(); });
  FakeService svc;
  svc.reply("GET", "/api/companies", 200, "[]");
  ProxyEnvironment env(proxy.base_url());

  const std::string port = std::to_string(svc.port());
  for (const auto& server : {svc.base_url(), svc.localhost_url(), "http://LOCALHOST:" + port}) {
    SCOPED_TRACE(server);
    auto result = companies_from(server);
    EXPECT_TRUE(result) << result.error();
  }
  // The fake service listens on IPv4 only, so this one cannot connect; it
  // still must not reach the proxy.
  auto v6 = companies_from("http://[::1]:" + port);
  ASSERT_FALSE(v6);
  ASSERT_NE(v6.error().http(), nullptr) << v6.error();
  EXPECT_EQ(v6.error().http()->kind, HttpErrorKind::Connect);

  FakeService tls(test_support::TlsCert::Trusted);
  tls.reply("GET", "/api/companies", 200, "[]");
  for (const auto& server : {tls.base_url(), tls.localhost_url()}) {
    SCOPED_TRACE(server);
    auto client = create_trusting(server, test_support::test_ca_pem());
    ASSERT_TRUE(client);
    auto result = run_here(client->companies());
    EXPECT_TRUE(result) << result.error();
  }

  EXPECT_EQ(svc.request_count(), 3u);
  EXPECT_EQ(tls.request_count(), 2u);
  EXPECT_EQ(proxy.connections(), 0u);
}

// HTTPS to the service keeps the environment's proxy: workers behind a
// company proxy reach the service through it, TLS end to end. The proxy
// here only records the tunnel it was asked for and hangs up.
TEST(Proxies, HttpsToOtherHostsGoesThroughTheEnvironmentsProxy) {
  RawServer proxy([](RawConnection& c) { c.read_head(); });
  ProxyEnvironment env(proxy.base_url());

  auto result = companies_from("https://service.invalid");
  ASSERT_FALSE(result);
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_THAT(proxy.heads()[0], ::testing::StartsWith("CONNECT service.invalid:443 HTTP/1.1\r\n"));
  EXPECT_THAT(proxy.heads()[0], ::testing::Not(HasSubstr("tok")));
}

}  // namespace
