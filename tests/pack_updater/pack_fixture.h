#pragma once
// Packs as the updater tests lay them out: the shared pack builder, instance trees
// snapshotted to prove what changed, and the progress events of an operation.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog_service/manifest.h"
#include "platform/file_stat.h"
#include "service_state/operation_context.h"
#include "support/fake_network.h"
#include "support/files.h"
#include "support/pack_repo.h"

namespace vexa::pack::test {

namespace fs = std::filesystem;
using catalog::FileMode;
using catalog::ManifestFile;
using catalog::ManifestJson;

using vexa::test::kFilesUrl;
using vexa::test::PackBuilder;

// Every entry below the folder: relative path -> "file:<sha256>", "dir" or "link:<to>".
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "dir";
    else out[rel] = "file:" + vexa::test::sha256_hex(vexa::test::read_file(it->path()));
  }
  return out;
}

// The files of a snapshot outside the service folder.
inline std::map<std::string, std::string> player_files(const fs::path& root) {
  auto all = snapshot(root);
  std::erase_if(all, [](const auto& e) { return e.first.starts_with(".vexalauncher"); });
  return all;
}

// The progress events of one operation, collected from its sink.
struct Events {
  std::shared_ptr<EventSinks> sinks = std::make_shared<EventSinks>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<ProgressEvent>> seen = std::make_shared<std::vector<ProgressEvent>>();

  Events() {
    sinks->progress.set([m = mutex, s = seen](ProgressEvent e) {
      std::lock_guard lock(*m);
      s->push_back(std::move(e));
    });
  }
  OperationContext context(std::string operation = "install") const {
    return OperationContext{sinks, "o/p:pack", std::move(operation), true};
  }
  std::vector<ProgressEvent> events() const {
    std::lock_guard lock(*mutex);
    return *seen;
  }
  std::vector<ProgressEvent> of_stage(ProgressStage stage) const {
    auto all = events();
    std::erase_if(all, [&](const auto& e) { return e.stage != stage; });
    return all;
  }
};

inline double mtime_of(const fs::path& path) {
  auto st = platform::stat_no_follow(path);
  if (!st) std::abort();
  return static_cast<double>(st->mtime_sec) * 1000.0 + st->mtime_nsec / 1e6;
}

}  // namespace vexa::pack::test
