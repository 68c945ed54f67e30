#pragma once
// The one routine that downloads a file to disk: into "{target}.part", resumed with a
// Range request on the next attempt or the next run, rotating through mirrors, checked
// for size and digest, retried with back-off, and moved into place once verified.
//
// A resumed request carries If-Range with the validator (strong ETag, else
// Last-Modified) of the answer that began the partial file, so a file that changed on
// the server is fetched whole instead of spliced. The validator is kept in
// "{target}.part.validator" while a partial file waits for its next attempt or run; a
// partial file whose validator is unknown (say, its process was killed) is resumed only
// when a digest will check the result, and started again otherwise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/cancel.h"
#include "error/clock.h"
#include "error/user_error.h"
#include "hash/digest.h"
#include "http/client.h"
#include "http/policy.h"

namespace vexa {
class Logger;
}

namespace vexa::http {

using HashKind = hash::Algorithm;

struct ExpectedDigest {
  HashKind kind = HashKind::Sha256;
  std::string hex;  // compared ignoring ASCII case
};

// An attempt that receives no bytes for this long fails as a transport error, and the
// next attempt (or mirror) takes over.
inline constexpr std::chrono::seconds kDownloadStallLimit{60};

struct DownloadRequest {
  std::optional<std::uint64_t> expected_size;
  std::optional<ExpectedDigest> expected_digest;
  std::vector<std::string> mirrors;  // tried in turn, the first again after the last
  std::filesystem::path target;
  std::uint32_t attempts = 1;  // 0 counts as 1
  UrlPolicy policy = UrlPolicy::AllowedHosts;
  std::chrono::milliseconds stall_limit = kDownloadStallLimit;
};

// Signed changes to the caller's running byte total. Bytes are added as they are
// written; when a partial file is discarded or started again, exactly the bytes this
// call added for it are taken back, so the total never goes below zero or past the
// file's size. Several downloads may share one callback from their own threads.
using DownloadProgress = std::function<void(std::int64_t delta)>;

inline constexpr std::chrono::seconds kDownloadTimeout{1800};

Status download_file(const DownloadRequest& request, const HttpClient& client, const CancelToken& token,
                     const DownloadProgress& progress, Logger& logger, const Clock& clock = system_clock());

}  // namespace vexa::http
