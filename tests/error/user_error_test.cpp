/*
 * Checks the user-facing error type: each error code's text and enum position round-trip, the JSON
 * form keeps code, title, message and an optional hint in fixed order, and the text form joins
 * title and message.
 */
#include "error/user_error.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(UserError, CodesRoundTripThroughTheirTexts) {
  const std::vector<std::pair<ErrorCode, std::string_view>> table = {
      {ErrorCode::offline, "offline"},
      {ErrorCode::github_unavailable, "github-unavailable"},
      {ErrorCode::manifest_invalid, "manifest-invalid"},
      {ErrorCode::pack_mismatch, "pack-mismatch"},
      {ErrorCode::download_failed, "download-failed"},
      {ErrorCode::integrity, "integrity"},
      {ErrorCode::disk_space, "disk-space"},
      {ErrorCode::java, "java"},
      {ErrorCode::minecraft_install, "minecraft-install"},
      {ErrorCode::conflict, "conflict"},
      {ErrorCode::cancelled, "cancelled"},
      {ErrorCode::busy, "busy"},
      {ErrorCode::no_profile, "no-profile"},
      {ErrorCode::launch_failed, "launch-failed"},
      {ErrorCode::filesystem, "filesystem"},
      {ErrorCode::unknown, "unknown"},
      {ErrorCode::library_missing, "library-missing"},
  };
  // Seventeen codes in enum order; each entry's index must equal its enum value, so a new code has
  // to be added here at its place.
  ASSERT_EQ(table.size(), 17u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(table[i].first), i);
    EXPECT_EQ(error_code_text(table[i].first), table[i].second);
    EXPECT_EQ(error_code_from_text(table[i].second), table[i].first);
  }
  // Parsing is case-sensitive: "Offline" is rejected.
  EXPECT_FALSE(error_code_from_text("Offline").has_value());
}

TEST(UserError, JsonFormHasFixedOrderAndOmitsAbsentHint) {
  auto e = user_error(ErrorCode::busy, "Занято", "Подождите");
  EXPECT_EQ(serialize_user_error(e).dump(), R"({"code":"busy","title":"Занято","message":"Подождите"})");
  e = with_hint(e, "первый");
  // A second with_hint replaces the first rather than adding to it, so only "второй" is
  // serialized.
  e = with_hint(e, "второй");
  EXPECT_EQ(serialize_user_error(e).dump(),
            R"({"code":"busy","title":"Занято","message":"Подождите","hint":"второй"})");
}

TEST(UserError, TextFormIsTitleColonMessage) {
  // The text form leaves out the hint, and an empty title still keeps the ": " separator.
  EXPECT_EQ(with_hint(user_error(ErrorCode::java, "T", "M"), "h").text(), "T: M");
  EXPECT_EQ(user_error(ErrorCode::java, "", "M").text(), ": M");
}

}  // namespace
}  // namespace vexa
