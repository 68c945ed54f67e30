/*
 * Turns address text into a Url through curl's URL API, reached through curl::fn() after
 * curl::load() has succeeded, which parse and join check first. The text is cleaned as a browser
 * would clean it and handed to a curl handle. Each part is read back, then lower-cased or
 * percent-encoded, and serialise() rebuilds text_ from the parts. join sets the base and then the
 * reference on one handle and parses the result again, so joined addresses are normalised exactly
 * like parsed ones.
 */
#include "http/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "http/curl_lib.h"

namespace vexa::http {

namespace {

// Frees the handle through the same function table that created it, so every early return in parse
// and join still releases it.
struct UrlHandleDeleter {
  void operator()(CURLU* h) const { curl::fn().url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// NON_SUPPORT_SCHEME lets schemes curl cannot fetch still parse, and ALLOW_SPACE accepts raw
// spaces, which percent_encode later writes as %20.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// A missing part (no query, no port) or any curl error reads as none; the string curl allocates is
// copied, then released with curl's own free.
std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  const curl::Functions& c = curl::fn();
  char* value = nullptr;
  if (c.url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  c.free(value);
  return out;
}

enum class Component { path, query, fragment };

// Bytes up to the space and from DEL up, which covers every byte of a non-ASCII UTF-8 sequence,
// are always encoded. Each component adds its own few characters, so an apostrophe is encoded in a
// query but kept in a path.
bool must_encode(unsigned char c, Component where) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (where) {
    case Component::path:
      return c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
    case Component::query:
      return c == '"' || c == '<' || c == '>' || c == '\'';
    case Component::fragment:
      return c == '"' || c == '<' || c == '>' || c == '`';
  }
  return false;
}

// Two upper-case hex digits per byte: a space (0x20) gives %20 and the byte 0xC3 gives %C3.
// Existing %XX sequences stay as they are, since '%' is in no component's set.
std::string percent_encode(std::string_view text, Component where) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (must_encode(c, where)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

// Pasted and generated addresses rely on the browser's cleaning.
std::string clean_url_text(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

std::expected<Url, std::string> Url::parse(std::string_view text) {
  if (const auto& loaded = curl::load(); !loaded) return std::unexpected(loaded.error().message);
  const curl::Functions& c = curl::fn();
  UrlHandle h(c.url());
  if (!h) return std::unexpected(std::string(c.url_strerror(CURLUE_OUT_OF_MEMORY)));
  std::string input = clean_url_text(text);
  // curl reads a C string: a NUL inside would silently cut the address short.
  if (input.find('\0') != std::string::npos)
    return std::unexpected(std::string(c.url_strerror(CURLUE_MALFORMED_INPUT)));
  if (CURLUcode rc = c.url_set(h.get(), CURLUPART_URL, input.c_str(), kParseFlags); rc != CURLUE_OK) {
    return std::unexpected(std::string(c.url_strerror(rc)));
  }
  Url url;
  url.scheme_ = ascii_lower(get_part(h.get(), CURLUPART_SCHEME).value_or(""));
  url.host_ = ascii_lower(get_part(h.get(), CURLUPART_HOST).value_or(""));
  if (auto port = get_part(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    url.port_ = static_cast<std::uint16_t>(std::stoul(*port));
  }
  url.user_ = get_part(h.get(), CURLUPART_USER).value_or("");
  url.password_ = get_part(h.get(), CURLUPART_PASSWORD);
  url.has_password_ = url.password_.has_value();
  url.path_ = percent_encode(get_part(h.get(), CURLUPART_PATH).value_or("/"), Component::path);
  // curl keeps "file:x" as a path without its "/", which after "//" would read as a host.
  if (url.path_.empty() || url.path_.front() != '/') url.path_.insert(0, 1, '/');
  if (auto q = get_part(h.get(), CURLUPART_QUERY)) url.query_ = percent_encode(*q, Component::query);
  if (auto f = get_part(h.get(), CURLUPART_FRAGMENT)) {
    url.fragment_ = percent_encode(*f, Component::fragment);
  }
  url.serialise();
  return url;
}

std::expected<Url, std::string> Url::join(std::string_view reference) const {
  if (const auto& loaded = curl::load(); !loaded) return std::unexpected(loaded.error().message);
  const curl::Functions& c = curl::fn();
  std::string ref = clean_url_text(reference);
  if (ref.find('\0') != std::string::npos) return std::unexpected(std::string(c.url_strerror(CURLUE_MALFORMED_INPUT)));
  if (!ref.empty() && ref.front() == '#') {
    // curl's resolver loses the base path for a bare fragment.
    Url out = *this;
    out.fragment_ = percent_encode(std::string_view(ref).substr(1), Component::fragment);
    out.serialise();
    return out;
  }
  UrlHandle h(c.url());
  if (!h) return std::unexpected(std::string(c.url_strerror(CURLUE_OUT_OF_MEMORY)));
  // The base goes in first; setting a second URL on the same handle makes curl resolve the
  // reference against it, and an absolute reference simply replaces it.
  if (CURLUcode rc = c.url_set(h.get(), CURLUPART_URL, text_.c_str(), kParseFlags); rc != CURLUE_OK) {
    return std::unexpected(std::string(c.url_strerror(rc)));
  }
  if (CURLUcode rc = c.url_set(h.get(), CURLUPART_URL, ref.c_str(), kParseFlags); rc != CURLUE_OK) {
    return std::unexpected(std::string(c.url_strerror(rc)));
  }
  auto joined = get_part(h.get(), CURLUPART_URL);
  if (!joined) return std::unexpected(std::string(c.url_strerror(CURLUE_MALFORMED_INPUT)));
  // Parsing the joined text again applies the same lower-casing, default-port and encoding rules
  // as parse.
  return parse(*joined);
}

void Url::serialise() {
  std::string out = scheme_ + "://";
  if (!user_.empty() || password_) {
    out += user_;
    if (password_) out += ":" + *password_;
    out += "@";
  }
  out += host_;
  if (port_) out += ":" + std::to_string(*port_);
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  text_ = std::move(out);
}

}  // namespace vexa::http
