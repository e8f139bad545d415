// The credential store against a real Secret Service: run under
// scripts/with-keyring.sh (a private D-Bus session with gnome-keyring).
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "support/credential_faults.hpp"

namespace {

using platform::CredentialEntry;
using platform::CredentialStoreError;
using Kind = CredentialStoreError::Kind;
namespace faults = test_support::credential_faults;

// Each test program gets its own service name, so runs never see each
// other's entries even in a shared keyring.
std::string test_service() { return "app.nuvoplenk.desktop.test-" + std::to_string(::getpid()); }

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus: run under scripts/with-keyring.sh";
    }
  }

  CredentialEntry open(const std::string& user) {
    auto entry = CredentialEntry::open(test_service(), user);
    if (!entry) ADD_FAILURE() << "open failed: " << to_string(entry.error());
    return std::move(entry).value();
  }
};

TEST_F(CredentialStoreTest, WriteReadReplaceDelete) {
  auto entry = open("https://a.example");
  // Start clean in case an earlier run with this pid left something.
  (void)entry.delete_secret();

  auto missing = entry.get_secret();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_no_entry());

  // The secret comes back byte for byte: JSON punctuation, escapes, UTF-8.
  const std::string first = R"({"refresh_token":"r1 \"q\" \\ é 日本"})";
  ASSERT_TRUE(entry.set_secret(first));
  auto read = entry.get_secret();
  ASSERT_TRUE(read) << to_string(read.error());
  EXPECT_EQ(*read, first);

  // Writing again replaces, and a freshly opened entry sees the new text.
  ASSERT_TRUE(entry.set_secret(R"({"refresh_token":"r2"})"));
  auto reread = open("https://a.example").get_secret();
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, R"({"refresh_token":"r2"})");

  ASSERT_TRUE(entry.delete_secret());
  auto gone = entry.get_secret();
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is_no_entry());

  auto again = entry.delete_secret();
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_no_entry());
}

TEST_F(CredentialStoreTest, UsersAndServicesAreKeptApart) {
  auto a = open("https://a.example");
  auto b = open("https://b.example");
  // A user name that is a prefix of another must not match it.
  auto a_prefix = open("https://a.exampl");
  auto other_service = CredentialEntry::open(test_service() + ".other", "https://a.example");
  ASSERT_TRUE(other_service);

  ASSERT_TRUE(a.set_secret("secret-a"));
  ASSERT_TRUE(b.set_secret("secret-b"));
  EXPECT_EQ(*a.get_secret(), "secret-a");
  EXPECT_EQ(*b.get_secret(), "secret-b");
  EXPECT_TRUE(a_prefix.get_secret().error().is_no_entry());
  EXPECT_TRUE(other_service->get_secret().error().is_no_entry());

  ASSERT_TRUE(a.delete_secret());
  EXPECT_TRUE(a.get_secret().error().is_no_entry());
  EXPECT_EQ(*b.get_secret(), "secret-b");
  ASSERT_TRUE(b.delete_secret());
}

TEST_F(CredentialStoreTest, RefusesTextTheStoreCannotHold) {
  EXPECT_EQ(CredentialEntry::open("", "u").error().kind, Kind::Invalid);
  EXPECT_EQ(CredentialEntry::open(test_service(), std::string("a\0b", 3)).error().kind,
            Kind::Invalid);
  EXPECT_EQ(CredentialEntry::open(test_service(), "\xff\xfe").error().kind, Kind::Invalid);
  auto entry = open("https://c.example");
  EXPECT_EQ(entry.set_secret(std::string("x\0y", 3)).error().kind, Kind::Invalid);
  EXPECT_TRUE(entry.get_secret().error().is_no_entry());
}

TEST_F(CredentialStoreTest, InjectedFaultReplacesTheOperation) {
  auto entry = open("https://d.example");
  ASSERT_TRUE(entry.set_secret("kept"));
  {
    faults::ScopedHook hook([](faults::Operation op, const std::string&,
                               const std::string& user) -> std::optional<CredentialStoreError> {
      if (op == faults::Operation::Write && user == "https://d.example") {
        return CredentialStoreError{Kind::Failure, "injected"};
      }
      return std::nullopt;
    });
    auto failed = entry.set_secret("lost");
    ASSERT_FALSE(failed);
    EXPECT_EQ(to_string(failed.error()), "injected");
    EXPECT_EQ(*entry.get_secret(), "kept");
  }
  ASSERT_TRUE(entry.set_secret("new"));
  EXPECT_EQ(*entry.get_secret(), "new");
  ASSERT_TRUE(entry.delete_secret());
}

// Opening the store with no reachable Secret Service must fail plainly (and
// never fall back to anything). Run in a fresh process so that the library's
// cached connection of the other tests plays no part.
TEST(CredentialStoreUnavailable, NoSessionBusIsAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nuvoplenk-bus", 1);
        auto entry = CredentialEntry::open("app.nuvoplenk.desktop", "https://x.example");
        if (entry) std::_Exit(1);
        if (entry.error().kind != Kind::Unavailable) std::_Exit(2);
        if (to_string(entry.error()).find("Secret Service is not available") == std::string::npos)
          std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A locked keyring must read as locked, not as a missing entry: a restore
// would otherwise sign the user out and a sign-out would report success
// while the entry stays. Locking cannot be undone without a prompt, so the
// test runs itself again inside a keyring of its own.
TEST(CredentialStoreLocked, LockedKeyringIsReportedAsLocked) {
  if (!std::getenv("NUVOPLENK_LOCKED_KEYRING_CHILD")) {
    std::string root = NUVOPLENK_TEST_DATA;  // <repo>/tests/data
    root.erase(root.rfind("/tests/"));
    const std::string script = root + "/scripts/with-keyring.sh";
    const std::string cmd = "NUVOPLENK_LOCKED_KEYRING_CHILD=1 NUVOPLENK_IN_KEYRING= " + script +
                            " /proc/" + std::to_string(::getpid()) +
                            "/exe --gtest_filter=CredentialStoreLocked.* >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return;
  }
  auto entry = CredentialEntry::open(test_service(), "https://locked.example");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->set_secret("before"));

  GError* err = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
  ASSERT_TRUE(service);
  GList* collections = secret_service_get_collections(service);
  ASSERT_GT(secret_service_lock_sync(service, collections, nullptr, nullptr, &err), 0);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  EXPECT_EQ(entry->get_secret().error().kind, Kind::Locked);
  EXPECT_EQ(entry->set_secret("after").error().kind, Kind::Locked);
  EXPECT_EQ(entry->delete_secret().error().kind, Kind::Locked);
}

}  // namespace
