#pragma once
// The catalogue state shared by the whole process: the catalogue index (pack key to
// what the catalogue knows of the pack) and what the catalogue works with, behind the
// one catalogue lock. The catalogue load holds the lock for its whole run, network
// requests included; pack operations look packs up and store them back under the same
// lock. No holder calls another holder while it holds it.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "catalog_service/pack_info.h"
#include "catalog_service/pack_view.h"
#include "error/clock.h"

namespace vexa {
class Logger;
namespace http {
class HttpClient;
}
}  // namespace vexa

namespace vexa::catalog {

// What the index holds for one pack key.
struct CatalogIndexEntry {
  PackView view;
  PackInfoJson info;
  PackSourceRef source;  // with the pack id and news path of the last load

  bool operator==(const CatalogIndexEntry&) const = default;
};

// Ordered by key; this is also the order in which the packs of the index are listed.
using CatalogIndex = std::map<std::string, CatalogIndexEntry>;

struct CatalogState {
  std::filesystem::path data_dir;
  std::shared_ptr<const http::HttpClient> http;
  std::shared_ptr<Logger> logger;
  const Clock* clock = &system_clock();
  CatalogIndex index;         // empty until the first load; replaced whole by each load
  bool caches_swept = false;  // the caches' stale temporary files went with the first load
};

// The state is reachable only through lock(), so every reader and writer holds the lock.
class SharedCatalog {
 public:
  explicit SharedCatalog(CatalogState state) : state_(std::move(state)) {}
  SharedCatalog(const SharedCatalog&) = delete;
  SharedCatalog& operator=(const SharedCatalog&) = delete;

  class Guard {
   public:
    CatalogState& operator*() const { return *state_; }
    CatalogState* operator->() const { return state_; }

   private:
    friend class SharedCatalog;
    Guard(std::mutex& mutex, CatalogState& state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    CatalogState* state_;
  };

  [[nodiscard]] Guard lock() { return Guard(mutex_, state_); }

 private:
  std::mutex mutex_;
  CatalogState state_;
};

}  // namespace vexa::catalog
