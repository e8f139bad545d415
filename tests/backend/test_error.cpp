/*
 * Checks how Error wraps a failure of a caller's own type, adds contexts and prints the chain. The
 * local types supply a free to_string for the text, and one also supplies error_sources for its
 * causes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nuvoplenk/error.hpp"

namespace {

struct StoreFailure {
  int code;
  std::string text;
};
std::string to_string(const StoreFailure& f) { return f.text; }

struct WithCause {
  std::string text;
  std::string cause;
};
std::string to_string(const WithCause& w) { return w.text; }
// These texts are printed after the root's own; StoreFailure has no such function and prints
// alone.
std::vector<std::string> error_sources(const WithCause& w) { return {w.cause}; }

}  // namespace

using nuvoplenk::Error;

TEST(Error, ContextsStackOutermostFirstAndTheRootStaysFindable) {
  Error e = Error(StoreFailure{7, "locked"}).context("read the store").context("restore");
  EXPECT_EQ(to_string(e), "restore: read the store: locked");
  ASSERT_NE(e.find<StoreFailure>(), nullptr);
  EXPECT_EQ(e.find<StoreFailure>()->code, 7);
  // Asking for a type that is not the root gives null.
  EXPECT_EQ(e.find<nuvoplenk::Message>(), nullptr);
  EXPECT_EQ(e.root_text(), "locked");
  EXPECT_EQ(e.contexts(), (std::vector<std::string>{"restore", "read the store"}));
}

TEST(Error, CausesOfTheRootFollowItInTheChain) {
  Error e = Error(WithCause{"HTTP request failed: bad body", "missing field `id`"}).context("load");
  EXPECT_EQ(to_string(e), "load: HTTP request failed: bad body: missing field `id`");
}

// A success keeps its value of 3; a failure becomes an Error that still holds the StoreFailure.
TEST(Error, WithContextWrapsOnlyFailures) {
  nuvoplenk::Result<int, StoreFailure> ok = 3;
  nuvoplenk::Result<int, StoreFailure> bad = nuvoplenk::unexpected(StoreFailure{1, "gone"});
  EXPECT_EQ(*nuvoplenk::with_context(std::move(ok), "open"), 3);
  auto r = nuvoplenk::with_context(std::move(bad), "open");
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "open: gone");
  EXPECT_NE(r.error().find<StoreFailure>(), nullptr);
}
