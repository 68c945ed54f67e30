#pragma once
// An absolute address as the launcher compares and sends it. Parsing is curl's URL
// API; the text form follows the usual web serialisation: scheme and host in lower
// case, the scheme's default port dropped, the path starting with "/", spaces and bytes
// outside ASCII in the path, query and fragment percent-encoded. The text form parses
// back to the same address.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "paths/paths.h"

namespace vexa::http {

class Url {
 public:
  // The parser's description of the problem when `text` is not an absolute address.
  static std::expected<Url, std::string> parse(std::string_view text);

  // Resolves `reference` (absolute, scheme-relative, absolute path, relative path,
  // query or fragment) against this address, as a browser follows a Location header.
  std::expected<Url, std::string> join(std::string_view reference) const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }
  // Lower case (ASCII); empty for addresses without a host ("file:///x").
  const std::string& host() const { return host_; }
  // Only a port that differs from the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // Empty when the address names no user.
  const std::string& user() const { return user_; }
  bool has_password() const { return has_password_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  void serialise();

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string user_;
  std::optional<std::string> password_;
  bool has_password_ = false;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// What a browser does to an address before reading it: blanks and control characters
// at both ends dropped, tabs and line breaks inside removed. Url::parse does it first;
// code that looks at an address's text before parsing it does it too.
std::string clean_url_text(std::string_view text);

using paths::ascii_lower;
using paths::iequals_ascii;

}  // namespace vexa::http
