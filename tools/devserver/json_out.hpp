#pragma once
// A small writer for the replies, the state dump and the fault listing:
// compact JSON, keys in the order written, texts escaped the way the
// client's own bodies are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plenk_client/records.hpp"

namespace devserver {

class JsonOut {
 public:
  JsonOut& begin_object();
  JsonOut& end_object();
  JsonOut& begin_array();
  JsonOut& end_array();
  JsonOut& key(std::string_view k);
  JsonOut& str(std::string_view v);
  JsonOut& num(std::int64_t v);
  JsonOut& boolean(bool v);
  JsonOut& null();
  template <class T>
  JsonOut& opt_num(const std::optional<T>& v) {
    return v ? num(*v) : null();
  }

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

std::string_view role_text(plenk_client::Role role);

// The service's records, keys in declaration order, optional fields as null.
void write(JsonOut& out, const plenk_client::User& v);
void write(JsonOut& out, const plenk_client::Company& v);
void write(JsonOut& out, const plenk_client::TimeSession& v);
void write(JsonOut& out, const plenk_client::ActiveSession& v);
void write(JsonOut& out, const plenk_client::WorkDay& v);
void write(JsonOut& out, const plenk_client::TrackingSettings& v);
void write(JsonOut& out, const plenk_client::MobileAuth& v);
void write(JsonOut& out, const plenk_client::ApiError& v);
void write(JsonOut& out, const plenk_client::ScreenshotRef& v);

template <class T>
std::string to_json_text(const T& v) {
  JsonOut out;
  write(out, v);
  return out.take();
}

}  // namespace devserver
