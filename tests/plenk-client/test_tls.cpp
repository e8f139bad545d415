// TLS: the client trusts its built-in roots and nothing else; tests add the
// test CA through the transport policy seam. Every test here runs under a
// hostile OpenSSL configuration (tests/data/tls/low-security.cnf, what
// OPENSSL_CONF could point at): old protocols and weak keys allowed. The
// client's own floor must hold regardless.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include "support/run.hpp"

#include "plenk_client/api_client.hpp"
#include "support/fake_service.hpp"
#include "support/transport_policy.hpp"

namespace {

using plenk_client::ApiClient;
using plenk_client::ClientResult;
using plenk_client::HttpErrorKind;
using test_support::FakeService;
using test_support::TlsCert;
namespace asio = boost::asio;

using test_support::run_here;

// Loads the configuration exactly as OpenSSL loads the file OPENSSL_CONF
// names, once its own default has been read, so that every TLS context made
// afterwards (the client's and the fake service's) starts from it.
class HostileOpenSslConfiguration : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(OPENSSL_init_ssl(0, nullptr), 1);
    const std::string path = std::string(NUVOPLENK_TEST_DATA) + "/tls/low-security.cnf";
    ASSERT_EQ(CONF_modules_load_file(path.c_str(), nullptr, 0), 1) << path;
  }
};
const auto* const HOSTILE_CONFIGURATION =
    ::testing::AddGlobalTestEnvironment(new HostileOpenSslConfiguration);

// A client that trusts the test CA beside the built-in roots.
ClientResult<ApiClient> create_trusting(std::string_view server, std::string root_pem) {
  test_support::TestTransportPolicy trust({std::move(root_pem), std::nullopt});
  return ApiClient::create(server, std::nullopt);
}

ClientResult<std::vector<plenk_client::Company>> companies(const ClientResult<ApiClient>& client) {
  if (!client) return nuvoplenk::unexpected(client.error());
  return run_here(client->companies());
}

void expect_tls_refusal(const ClientResult<std::vector<plenk_client::Company>>& result) {
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().http(), nullptr) << result.error();
  EXPECT_EQ(result.error().http()->kind, HttpErrorKind::Tls) << result.error();
}

TEST(Tls, TestRootThroughTheSeamIsAcceptedForIpAndName) {
  FakeService svc(TlsCert::Trusted);
  svc.reply("GET", "/api/companies", 200, "[]");
  for (const auto& url : {svc.base_url(), svc.localhost_url()}) {
    SCOPED_TRACE(url);
    auto result = companies(create_trusting(url, test_support::test_ca_pem()));
    EXPECT_TRUE(result) << result.error();
  }
  EXPECT_EQ(svc.request_count(), 2u);
}

TEST(Tls, BuiltInRootsRefuseTheTestCa) {
  FakeService svc(TlsCert::Trusted);
  svc.reply("GET", "/api/companies", 200, "[]");
  expect_tls_refusal(companies(ApiClient::create(svc.base_url(), std::nullopt)));
  EXPECT_EQ(svc.request_count(), 0u);
}

TEST(Tls, UnknownCaAndWrongHostAreRefused) {
  for (auto cert : {TlsCert::UnknownCa, TlsCert::WrongHost}) {
    SCOPED_TRACE(static_cast<int>(cert));
    FakeService svc(cert);
    svc.reply("GET", "/api/companies", 200, "[]");
    expect_tls_refusal(companies(ApiClient::create(svc.base_url(), std::nullopt)));
    expect_tls_refusal(companies(create_trusting(svc.base_url(), test_support::test_ca_pem())));
    EXPECT_EQ(svc.request_count(), 0u);
  }
}

// OpenSSL reads these variables when asked for its default paths; the client
// must never ask.
TEST(Tls, EnvironmentCannotAddRoots) {
  FakeService svc(TlsCert::Trusted);
  svc.reply("GET", "/api/companies", 200, "[]");
  const std::string dir = std::string(NUVOPLENK_TEST_DATA) + "/tls/certdir";
  ASSERT_EQ(setenv("SSL_CERT_FILE", test_support::test_ca_path().c_str(), 1), 0);
  ASSERT_EQ(setenv("SSL_CERT_DIR", dir.c_str(), 1), 0);
  ASSERT_EQ(setenv("CURL_CA_BUNDLE", test_support::test_ca_path().c_str(), 1), 0);

  auto result = companies(ApiClient::create(svc.base_url(), std::nullopt));

  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  unsetenv("CURL_CA_BUNDLE");
  expect_tls_refusal(result);
}

// The configuration above would let these through; the client does not.
TEST(Tls, ProtocolsBelowTls12AreRefused) {
  FakeService svc(TlsCert::Tls11Only);
  svc.reply("GET", "/api/companies", 200, "[]");
  expect_tls_refusal(companies(create_trusting(svc.base_url(), test_support::test_ca_pem())));
  EXPECT_EQ(svc.request_count(), 0u);
}

TEST(Tls, WeakServerKeysAreRefused) {
  FakeService svc(TlsCert::Rsa1024);
  svc.reply("GET", "/api/companies", 200, "[]");
  expect_tls_refusal(companies(create_trusting(svc.base_url(), test_support::test_ca_pem())));
  EXPECT_EQ(svc.request_count(), 0u);
}

// A name only in the subject's common name is the old way that public
// authorities no longer issue; a certificate must name its host in a
// subject alternative name.
TEST(Tls, CertificateNamingItsHostOnlyInTheCommonNameIsRefused) {
  FakeService svc(TlsCert::CnOnly);
  svc.reply("GET", "/api/companies", 200, "[]");
  expect_tls_refusal(companies(create_trusting(svc.localhost_url(), test_support::test_ca_pem())));
  EXPECT_EQ(svc.request_count(), 0u);
}

}  // namespace
