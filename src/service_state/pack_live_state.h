#pragma once
// A pack's live state as the page sees it, the same in the pack view and in the
// "pack:state" event: its status, the files in conflict and the written form of its last
// error. It sits with the service state, below the catalogue, so that the event needs
// nothing above it; the names keep the catalogue's namespace, where the pack view holds
// them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/user_error.h"
#include "json/strict.h"

namespace vexa::catalog {

enum class PackStatus : std::uint8_t {
  not_installed,
  checking,
  downloading,
  update_available,
  ready,
  conflict,
  error,
  launching,
  running,
};

// "not-installed", "checking", ..., "running".
std::string_view pack_status_text(PackStatus status);

enum class ConflictKind : std::uint8_t { modified, untracked, obsolete_modified };

// "modified", "untracked", "obsolete-modified".
std::string_view conflict_kind_text(ConflictKind kind);

struct ConflictView {
  std::string path;  // relative to the instance folder
  ConflictKind kind = ConflictKind::modified;
  bool can_keep = false;

  bool operator==(const ConflictView&) const = default;
  static json::ReadResult<ConflictView> read_json(const json::Value& v);
};

nlohmann::ordered_json to_json(PackStatus status);
nlohmann::ordered_json to_json(const ConflictView& conflict);
nlohmann::ordered_json to_json(const std::vector<ConflictView>& conflicts);
// A last error as the page reads it; none as null.
nlohmann::ordered_json to_json(const std::optional<UserError>& error);

}  // namespace vexa::catalog

namespace vexa::json {

template <>
struct Reader<catalog::PackStatus> {
  static ReadResult<catalog::PackStatus> read(const Value& v);
};

template <>
struct Reader<catalog::ConflictKind> {
  static ReadResult<catalog::ConflictKind> read(const Value& v);
};

}  // namespace vexa::json
