// The credential store on Credential Manager, through the real Win32 calls
// (under wine: wine's own credential store).
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <gtest/gtest.h>

#include <string>

#include "nuvoplenk/error.hpp"
#include "platform/credential_store.hpp"

namespace {

using platform::CredentialEntry;
using platform::CredentialStoreError;
using Kind = CredentialStoreError::Kind;

// A service name of this run's own, so a run never touches real entries
// (or those of another run on the same machine).
std::string test_service() {
  return "app.nuvoplenk.desktop.test-" + std::to_string(GetCurrentProcessId());
}

std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Opens the entry of this run's service for `user`, or fails the test.
#define OPEN_ENTRY(name, user)                                                    \
  auto name##_opened = CredentialEntry::open(test_service(), user);               \
  ASSERT_TRUE(name##_opened) << "open failed: " << name##_opened.error().message; \
  const CredentialEntry& name = *name##_opened

TEST(WinCredentialStore, WriteReadReplaceDelete) {
  OPEN_ENTRY(entry, "https://a.example");
  (void)entry.delete_secret();

  auto missing = entry.get_secret();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::NoEntry) << missing.error().message;

  // The secret comes back byte for byte: JSON punctuation, escapes, UTF-8.
  const std::string first = R"({"refresh_token":"r1 \"q\" \\ é 日本"})";
  ASSERT_TRUE(entry.set_secret(first));
  auto read = entry.get_secret();
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, first);

  // Writing again replaces; a freshly opened entry sees the new text.
  ASSERT_TRUE(entry.set_secret(R"({"refresh_token":"r2"})"));
  OPEN_ENTRY(fresh, "https://a.example");
  auto reread = fresh.get_secret();
  ASSERT_TRUE(reread) << reread.error().message;
  EXPECT_EQ(*reread, R"({"refresh_token":"r2"})");

  ASSERT_TRUE(entry.delete_secret());
  auto gone = entry.get_secret();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, Kind::NoEntry);
  auto again = entry.delete_secret();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::NoEntry);
}

TEST(WinCredentialStore, EntriesOfOtherUsersStayApart) {
  OPEN_ENTRY(a, "https://a.example");
  OPEN_ENTRY(b, "https://b.example");
  ASSERT_TRUE(a.set_secret("secret a"));
  ASSERT_TRUE(b.set_secret("secret b"));
  ASSERT_TRUE(a.delete_secret());

  EXPECT_FALSE(a.get_secret());
  auto still = b.get_secret();
  ASSERT_TRUE(still) << still.error().message;
  EXPECT_EQ(*still, "secret b");
  ASSERT_TRUE(b.delete_secret());
}

// What another program (or a user in the Credential Manager window) sees:
// a generic credential named "{service}:{user}" with the user name in its
// own field, kept on this computer, holding the secret's UTF-8 bytes.
TEST(WinCredentialStore, StoredAsGenericCredential) {
  const std::string user = "https://zeit.example:8443";
  OPEN_ENTRY(entry, user);
  const std::string secret = R"({"refresh_token":"é"})";
  ASSERT_TRUE(entry.set_secret(secret));

  const std::wstring target = wide(test_service() + ":" + user);
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) << GetLastError();
  EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(std::wstring(cred->TargetName), target);
  ASSERT_NE(cred->UserName, nullptr);
  EXPECT_EQ(std::wstring(cred->UserName), wide(user));
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize),
      secret);
  CredFree(cred);
  ASSERT_TRUE(entry.delete_secret());
}

TEST(WinCredentialStore, RefusesNamesAndSecretsItCannotStore) {
  struct Case {
    const char* what;
    std::string service;
    std::string user;
  };
  const Case cases[] = {
      {"empty service", "", "https://a.example"},
      {"service with NUL", std::string("app\0x", 5), "u"},
      {"user with NUL", test_service(), std::string("https://a\0b", 11)},
      {"invalid UTF-8", test_service(), "https://\xff\xfe.example"},
      {"user name too long", test_service(), std::string(CRED_MAX_USERNAME_LENGTH + 1, 'u')},
      {"target too long", std::string(CRED_MAX_GENERIC_TARGET_NAME_LENGTH, 's'), "u"},
  };
  for (const auto& c : cases) {
    auto entry = CredentialEntry::open(c.service, c.user);
    ASSERT_FALSE(entry) << c.what;
    EXPECT_EQ(entry.error().kind, Kind::Invalid) << c.what << ": " << entry.error().message;
  }

  OPEN_ENTRY(entry, "https://a.example");
  auto big = entry.set_secret(std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE + 1, 'x'));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, Kind::Invalid);
  // The largest secret the store takes still fits.
  const std::string largest(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'y');
  ASSERT_TRUE(entry.set_secret(largest));
  auto read = entry.get_secret();
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, largest);
  ASSERT_TRUE(entry.delete_secret());
}

// A store failure other than "not found" (1168) must not pass for a missing
// entry: the app would then ask to sign in again instead of showing the
// failure. Wine keeps generic credentials in the registry; a damaged entry
// there makes CredReadW fail with ERROR_REGISTRY_CORRUPT.
TEST(WinCredentialStore, OtherFailuresAreNotMissingEntries) {
  if (!under_wine()) GTEST_SKIP() << "damages wine's own registry layout";
  const std::string user = "https://damaged.example";
  OPEN_ENTRY(entry, user);
  ASSERT_TRUE(entry.set_secret("s"));

  const std::wstring key =
      L"Software\\Wine\\Credential Manager\\Generic: " + wide(test_service() + ":" + user);
  HKEY hkey = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &hkey), ERROR_SUCCESS);
  const wchar_t bogus[] = L"x";
  ASSERT_EQ(
      RegSetValueExW(hkey, L"Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(bogus), sizeof bogus),
      ERROR_SUCCESS);
  RegCloseKey(hkey);

  auto read = entry.get_secret();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::Failure);
  const std::string prefix = "Credential Manager error while reading: ";
  EXPECT_EQ(read.error().message.rfind(prefix, 0), 0u) << read.error().message;
  EXPECT_GT(read.error().message.size(), prefix.size());

  EXPECT_TRUE(entry.delete_secret());
}

// Beneath the caller's context texts the store's error stays findable by
// type, and its own text is the last part of the chain.
TEST(WinCredentialStore, ErrorTextBeneathContexts) {
  OPEN_ENTRY(entry, "https://nobody.example");
  (void)entry.delete_secret();
  auto read = nuvoplenk::with_context(entry.get_secret(), "read the system credential store");
  ASSERT_FALSE(read);
  nuvoplenk::Error err = std::move(read).error().context("restore the session");

  const auto* root = err.find<CredentialStoreError>();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->is_no_entry());
  EXPECT_EQ(to_string(err),
            "restore the session: read the system credential store: "
            "No matching entry in the Credential Manager");
}

}  // namespace
