#pragma once
// A parsed JSON text whose elements stay valid with the object, for tests
// that read a service's JSON from outside. simdjson throws on a missing key
// or a wrong type, which fails the test. Tests that include this link
// simdjson themselves.
#include <simdjson.h>

#include <string>
#include <string_view>
#include <utility>

namespace test_support {

class Json {
 public:
  explicit Json(std::string text) : text_(std::move(text)) { root_ = parser_.parse(text_); }
  simdjson::dom::element operator[](std::string_view key) const { return root_[key]; }
  simdjson::dom::element root() const { return root_; }

 private:
  std::string text_;
  simdjson::dom::parser parser_;
  simdjson::dom::element root_;
};

}  // namespace test_support
