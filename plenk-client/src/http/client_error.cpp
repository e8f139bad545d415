/*
 * Renders client errors as a display line, a list of causes and a debug form that shows the
 * fields. The ClientError functions test for Http first, then Api; both text forms treat whatever
 * remains as InvalidServer, so a further variant would need its own test in each.
 */
#include "plenk_client/client_error.hpp"

#include <string>

namespace plenk_client {

namespace {

// A text in double quotes with the quote and the backslash escaped, for the
// debug forms.
std::string quoted(std::string_view s) {
  // Turns a"b into "a\"b"; other characters, line breaks included, pass through unchanged.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string_view to_string(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Builder:
      return "Builder";
    case HttpErrorKind::Connect:
      return "Connect";
    case HttpErrorKind::Tls:
      return "Tls";
    case HttpErrorKind::Timeout:
      return "Timeout";
    case HttpErrorKind::Request:
      return "Request";
    case HttpErrorKind::Body:
      return "Body";
    case HttpErrorKind::Decode:
      return "Decode";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn
  // about a kind the switch lacks.
  return "Unknown";
}

std::string debug_string(const HttpError& e) {
  std::string out = "HttpError { kind: ";
  out += to_string(e.kind);
  out += ", text: " + quoted(e.text) + ", source: ";
  if (e.source) {
    out += "Some(DecodeError { message: " + quoted(e.source->message) +
           ", line: " + std::to_string(e.source->line) +
           ", column: " + std::to_string(e.source->column) + " })";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

std::string to_string(const ClientError& e) {
  if (auto* h = e.http()) return "HTTP request failed: " + to_string(*h);
  if (auto* a = e.api()) return a->code + ": " + a->message;
  return "Server URL must be HTTPS (HTTP is permitted only on localhost)";
}

std::vector<std::string> error_sources(const ClientError& e) {
  std::vector<std::string> out;
  if (auto* h = e.http()) {
    out.push_back(to_string(*h));
    if (h->source) out.push_back(to_string(*h->source));
  }
  return out;
}

std::string debug_string(const ClientError& e) {
  if (auto* h = e.http()) return "Http(" + debug_string(*h) + ")";
  if (auto* a = e.api()) {
    return "Api { status: " + std::to_string(a->status) + ", code: " + quoted(a->code) +
           ", message: " + quoted(a->message) + " }";
  }
  return "InvalidServer";
}

}  // namespace plenk_client
