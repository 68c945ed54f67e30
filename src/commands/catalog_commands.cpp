/*
 * Serves the catalogue and the player's list of custom repositories. Loading reads the settings,
 * runs the catalogue load under the catalogue's lock, and marks running packs in the answer only.
 * Adding and removing a repository rewrite the settings' list through update_settings, using a
 * function of the current list.
 */
#include <algorithm>
#include <functional>
#include <string>

#include "catalog_service/catalog_load.h"
#include "catalog_service/catalog_state.h"
#include "commands/commands.h"
#include "github/repo_input.h"
#include "http/url.h"
#include "service_state/running_games.h"
#include "storage/settings.h"
#include "storage/settings_update.h"

namespace vexa::commands {

namespace {

ResultDto settings_answer(const Result<storage::Settings>& saved) {
  return into_result_dto(saved, [](const storage::Settings& s) { return nlohmann::ordered_json(s); });
}

// The settings' list without the entries of one repository (ASCII letters in any case).
std::vector<storage::CustomRepo> without_repo(std::vector<storage::CustomRepo> repos, std::string_view repo) {
  // The comparison ignores ASCII case, so "AbC" and "abc" count as the same repository and both
  // are removed.
  std::erase_if(repos, [repo](const storage::CustomRepo& r) { return http::iequals_ascii(r.repo, repo); });
  return repos;
}

ResultDto catalog_load(const LauncherService& service) {
  const auto settings = storage::load_settings(*service.settings);
  // A fresh token that nothing else holds, so nothing can cancel this load.
  const CancelToken never_cancelled = new_cancel_token();
  Result<catalog::CatalogResult> result;
  {
    // The lock is held through the load and the running marks, and released before the answer is
    // turned into JSON.
    auto catalog = service.catalog->lock();
    result = catalog::load_catalog(*catalog, settings, never_cancelled);
    if (result) {
      // Only the answer says "running"; the index keeps what the load decided.
      const auto running = service.running_games->snapshot();
      for (auto& view : result->packs)
        if (running.contains(view.key)) view.status = catalog::PackStatus::running;
    }
  }
  return into_result_dto(result, [](const catalog::CatalogResult& r) { return catalog::to_json(r); });
}

// Every change of the list is computed from the settings under the store's lock, so a
// concurrent change of the settings cannot be lost between reading and saving.
ResultDto change_repos(const LauncherService& service,
                       std::function<std::vector<storage::CustomRepo>(std::vector<storage::CustomRepo>)> change) {
  return settings_answer(storage::update_settings(
      *service.settings, [&change](const storage::Settings& current) -> Result<storage::SettingsPatch> {
        storage::SettingsPatch patch;
        // The patch carries only the custom repository list, computed from the list as it is at
        // this moment.
        patch.custom_repos = change(current.custom_repos);
        return patch;
      }));
}

}  // namespace

void register_catalog_commands(Dispatcher& d) {
  d.add("catalog_load",
        [](const CommandCall& c) -> Reply { return c.guarded([&] { return catalog_load(c.state().service); }); });
  d.add("catalog_add_repo", [](const CommandCall& c) -> Reply {
    auto input = c.required<std::string>("repoInput");
    if (!input) return input.error();
    auto branch = c.optional<std::string>("branch");
    if (!branch) return branch.error();
    return c.guarded([&] {
      auto entry = github::parse_repo_input(*input, *branch);
      // Unparseable input fails before the settings are touched.
      if (!entry) return ResultDto::failure(entry.error());
      return change_repos(c.state().service, [&entry](std::vector<storage::CustomRepo> repos) {
        // Earlier entries of the same repository are removed first, so adding it again moves it to
        // the end with the new entry instead of duplicating it.
        repos = without_repo(std::move(repos), entry->repo);
        repos.push_back(*entry);
        return repos;
      });
    });
  });
  d.add("catalog_remove_repo", [](const CommandCall& c) -> Reply {
    auto repo = c.required<std::string>("repo");
    if (!repo) return repo.error();
    return c.guarded([&] {
      return change_repos(c.state().service, [&repo](std::vector<storage::CustomRepo> repos) {
        return without_repo(std::move(repos), *repo);
      });
    });
  });
}

}  // namespace vexa::commands
