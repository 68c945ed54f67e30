#pragma once
// Addresses of files in a pack's GitHub repository. Every repository file the catalogue
// reads is addressed here, and a repository path from outside is checked before it
// becomes part of an address.
#include <string>
#include <string_view>
#include <vector>

#include "catalog_service/pack_info.h"
#include "error/user_error.h"

namespace vexa::catalog {

inline constexpr std::string_view kRawGithubHost = "raw.githubusercontent.com";

// Splits at every "/" and percent-encodes each segment on its own (unreserved ASCII
// kept, every other byte as %XX with upper-case digits).
std::vector<std::string> percent_encode_segments(std::string_view text);

// "https://raw.githubusercontent.com/{repo}/{branch}/{path}": the repository as given,
// branch and path encoded segment by segment. An unsafe path is refused
// ("Небезопасный путь"); the branch is not checked here.
Result<std::string> raw_github_url(std::string_view repo, std::string_view branch, std::string_view path);

// The user's repositories are checked when they are entered; an official catalogue
// entry passes the same rules and gives the same errors here, before any address is
// built from it.
Status check_official_repo(std::string_view repo, std::string_view branch);

// raw_github_url for a file of the source's repository and branch, after
// check_official_repo for an official source.
Result<std::string> source_file_url(const PackSourceRef& source, std::string_view path);

}  // namespace vexa::catalog
