/*
 * Builds the content-security policy text, inserting the optional script hash and the fallback
 * authentication address.
 */
#include "commands/app_config.h"

#include <fmt/format.h>

namespace vexa::app_config {

std::string content_security_policy(std::string_view script_hash) {
  // An empty hash adds nothing, leaving script-src at 'self'; a hash "abc" adds " 'sha256-abc'"
  // after it.
  const std::string inline_script = script_hash.empty() ? "" : fmt::format(" 'sha256-{}'", script_hash);
  return fmt::format(
      "default-src 'self'; "
      "script-src 'self'{}; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https: http://{} http://localhost:* http://127.0.0.1:*; "
      "font-src 'self' data:; "
      "connect-src 'self'; "
      "object-src 'none'; "
      "frame-src 'none'; "
      "base-uri 'none'",
      inline_script, kDefaultAuthFallbackIp);
}

}  // namespace vexa::app_config
