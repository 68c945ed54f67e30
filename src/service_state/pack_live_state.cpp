/*
 * Writes a pack's status, conflict kinds and conflicts as the page's JSON, and reads the two enums
 * back from their texts. One table per enum, in enum order, serves both directions: writing
 * indexes it by the enum value, while reading searches it and casts the index it finds back to the
 * enum.
 */
#include "service_state/pack_live_state.h"

#include <array>

namespace vexa::catalog {

namespace {

using Json = nlohmann::ordered_json;

// The order must match PackStatus, since the index is the enum value.
constexpr std::array<std::string_view, 9> kStatusTexts = {
    "not-installed", "checking", "downloading", "update-available", "ready",
    "conflict",      "error",    "launching",   "running"};
constexpr std::array<std::string_view, 3> kConflictTexts = {"modified", "untracked", "obsolete-modified"};

template <class Enum, std::size_t N>
json::ReadResult<Enum> read_enum_text(const json::Value& v, const std::array<std::string_view, N>& texts) {
  auto text = json::read<std::string>(v);
  if (!text) return std::unexpected(text.error());
  // Linear search: for "obsolete-modified" the loop stops at index 2, which casts to
  // ConflictKind::obsolete_modified.
  for (std::size_t i = 0; i < N; ++i)
    if (*text == texts[i]) return static_cast<Enum>(i);
  // An unmatched text is reported together with the full list of accepted texts.
  return std::unexpected(json::unknown_variant(*text, std::vector<std::string_view>(texts.begin(), texts.end())));
}

}  // namespace

std::string_view pack_status_text(PackStatus status) { return kStatusTexts[static_cast<std::size_t>(status)]; }

std::string_view conflict_kind_text(ConflictKind kind) { return kConflictTexts[static_cast<std::size_t>(kind)]; }

json::ReadResult<ConflictView> ConflictView::read_json(const json::Value& v) {
  json::Record r(v, "struct ConflictView");
  ConflictView c;
  // All three members are required, and kind is read through the ConflictKind reader defined
  // below.
  r.required("path", c.path).required("kind", c.kind).required("canKeep", c.can_keep);
  return r.finish(std::move(c));
}

Json to_json(PackStatus status) { return Json(pack_status_text(status)); }

Json to_json(const ConflictView& conflict) {
  Json j = Json::object();
  j["path"] = conflict.path;
  j["kind"] = conflict_kind_text(conflict.kind);
  j["canKeep"] = conflict.can_keep;
  return j;
}

Json to_json(const std::vector<ConflictView>& conflicts) {
  Json list = Json::array();
  // An empty list is written as an empty array, not as null.
  for (const auto& c : conflicts) list.push_back(to_json(c));
  return list;
}

// A missing error is written as null, so lastError is always present.
Json to_json(const std::optional<UserError>& error) { return error ? serialize_user_error(*error) : Json(nullptr); }

}  // namespace vexa::catalog

namespace vexa::json {

ReadResult<catalog::PackStatus> Reader<catalog::PackStatus>::read(const Value& v) {
  return catalog::read_enum_text<catalog::PackStatus>(v, catalog::kStatusTexts);
}

ReadResult<catalog::ConflictKind> Reader<catalog::ConflictKind>::read(const Value& v) {
  return catalog::read_enum_text<catalog::ConflictKind>(v, catalog::kConflictTexts);
}

}  // namespace vexa::json
