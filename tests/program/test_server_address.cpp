// PLENK_SERVER: when it counts, what is kept and what goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "main/server_address.hpp"

namespace {

using nuvoplenk::program::read_plenk_server;
using nuvoplenk::program::server_address;
using nuvoplenk::program::valid_utf8;

const std::string DEFAULT = "https://app.example.test";

// Each case takes the path of a real start: raw bytes through valid_utf8(), then the result and
// the default through server_address().
TEST(ServerAddress, FromTheVariablesBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> raw;  // none: not set
    std::string want;
  };
  // The default replaces only a value that is unset, white space or invalid UTF-8. Cutting '/'
  // comes after that choice: "////" is not blank, so it ends as the empty text and not as DEFAULT.
  // Only the very end is cut, so a blank after the last '/' protects it.
  const std::vector<Case> cases = {
      {"not set", std::nullopt, DEFAULT},
      {"empty", "", DEFAULT},
      {"blanks only", "   ", DEFAULT},
      {"tabs and line ends", "\t\n\r\v\f", DEFAULT},
      {"Unicode white space only (NBSP, ideographic space, line separator, NEL)",
       "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85", DEFAULT},
      {"a zero-width space is no white space", "\xE2\x80\x8B", "\xE2\x80\x8B"},
      {"an address", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"blanks kept; the last character is a blank, so the '/' stays", "  http://127.0.0.1:8080/  ",
       "  http://127.0.0.1:8080/  "},
      {"three trailing '/' all go", "http://localhost:8080///", "http://localhost:8080"},
      {"'/' alone becomes the empty text", "/", ""},
      {"only '/' becomes the empty text", "////", ""},
      {"the built-in address with a trailing '/'", DEFAULT + "/", DEFAULT},
      {"a path keeps its inner '/'", "https://x.test/api/", "https://x.test/api"},
      {"invalid UTF-8", "http://\xFF.test", DEFAULT},
      {"an overlong encoding", "http://\xC0\xAF.test", DEFAULT},
      {"an encoded surrogate", "http://\xED\xA0\x80.test", DEFAULT},
      {"a cut-off sequence", "http://x.test\xE2\x82", DEFAULT},
      {"valid UTF-8 beyond ASCII", "https://b\xC3\xBCro.test/", "https://b\xC3\xBCro.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unset variable and invalid bytes both arrive as no value, so server_address() cannot tell
    // them apart.
    const std::optional<std::string> value = c.raw ? valid_utf8(*c.raw) : std::nullopt;
    EXPECT_EQ(server_address(value, DEFAULT), c.want);
  }
}

TEST(ServerAddress, ReadFromTheEnvironment) {
  unsetenv("PLENK_SERVER");
  EXPECT_EQ(read_plenk_server(), std::nullopt);
  // Blanks and the trailing '/' must come back untouched here, since trimming belongs to
  // server_address().
  setenv("PLENK_SERVER", " http://127.0.0.1:1/ ", 1);
  EXPECT_EQ(read_plenk_server(), " http://127.0.0.1:1/ ");
  setenv("PLENK_SERVER", "http://\xFF", 1);
  EXPECT_EQ(read_plenk_server(), std::nullopt);
  // The environment is shared by the whole process, so the variable is not left behind for later
  // tests.
  unsetenv("PLENK_SERVER");
}

}  // namespace
