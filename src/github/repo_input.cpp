#include "github/repo_input.h"

#include <string>
#include <vector>

#include "http/curl_lib.h"
#include "http/url.h"
#include "paths/paths.h"
#include "storage/settings_update.h"

namespace vexa::github {

namespace {

UserError bad_input() {
  return storage::invalid_repo_error("Укажите репозиторий в виде owner/repo или ссылку https://" +
                                     std::string(storage::github_web_host) + "/owner/repo");
}

UserError foreign_address() {
  return storage::invalid_repo_error("Поддерживаются только репозитории на https://" +
                                     std::string(storage::github_web_host));
}

std::string without_git_suffix(std::string_view name) {
  constexpr std::string_view suffix = ".git";
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

// The non-empty parts of a path between "/" characters.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // Example "/a//b/": the empty pieces at 0, 3 and 6 are skipped, "a" and "b" are kept, and the
  // loop ends once `at` passes the end.
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool is_address(std::string_view input) {
  const std::string lower = http::ascii_lower(input.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

Result<storage::CustomRepo> parse_repo_input(std::string_view repo_input, std::optional<std::string_view> branch_arg) {
  const std::string_view input = paths::trim_white_space(repo_input);
  std::string branch(branch_arg ? paths::trim_white_space(*branch_arg) : std::string_view());
  std::string repo;

  if (is_address(input)) {
    // The address is read by the network library: without it, the player is told that,
    // not asked to fix an address that is fine.
    if (const auto& loaded = http::curl::load(); !loaded) return fail(loaded.error());
    auto url = http::Url::parse(input);
    if (!url) return fail(bad_input());
    if (url->host() != storage::github_web_host || url->scheme() != "https") return fail(foreign_address());
    const auto segments = path_segments(url->path());
    if (segments.size() < 2) return fail(bad_input());
    // Example "/o/r.git/tree/feat/x" gives repo "o/r" and branch "feat/x"; extra segments without
    // "tree" are ignored.
    repo = std::string(segments[0]) + "/" + without_git_suffix(segments[1]);
    // A branch passed separately wins over one taken from the address.
    if (branch.empty() && segments.size() >= 4 && segments[2] == "tree") {
      branch = segments[3];
      for (std::size_t i = 4; i < segments.size(); ++i) (branch += "/") += segments[i];
    }
  } else {
    repo = without_git_suffix(input);
  }

  if (!storage::is_valid_repo_name(repo)) return fail(bad_input());
  if (branch.empty()) branch = storage::default_repo_branch();
  if (!storage::is_valid_repo_branch(branch)) return fail(storage::invalid_repo_error("Некорректное имя ветки"));
  return storage::CustomRepo{std::move(repo), std::move(branch), storage::default_repo_pack_path()};
}

}  // namespace vexa::github
