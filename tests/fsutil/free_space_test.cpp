/*
 * Tests check_free_space, which asks an injectable query for the free space of the nearest
 * existing folder at or above a path and fails with a disk_space error when that is below the need
 * plus kFreeSpaceMargin.
 */
#include "fsutil/free_space.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

namespace fs = std::filesystem;

TEST(FreeSpace, NeedPlusMarginMustFit) {
  test::TempDir tmp;
  const std::uint64_t need = 100ull << 20;
  std::vector<fs::path> asked;
  auto disk = [&](std::uint64_t free) {
    return [&asked, free](const fs::path& p) -> std::optional<std::uint64_t> {
      asked.push_back(p);
      return free;
    };
  };
  EXPECT_TRUE(check_free_space(tmp / "instances/new/pack", need, disk(need + kFreeSpaceMargin)));
  EXPECT_EQ(asked.back(), tmp.path()) << "the first folder upwards that exists";

  auto short_by_one = check_free_space(tmp.path(), need, disk(need + kFreeSpaceMargin - 1));
  ASSERT_FALSE(short_by_one);
  // The message implies a margin of 64 MB: 100 MB of need shows as about 164 MB, and one byte less
  // free shows as 163.
  EXPECT_EQ(short_by_one.error(),
            with_hint(user_error(ErrorCode::disk_space, "Недостаточно места на диске",
                                 "Требуется около 164 МБ, но свободно только 163 МБ в «" + tmp.path().string() + "»."),
                      "Освободите место или выберите другой диск в настройках лаунчера."));

  asked.clear();
  // A need of zero returns without querying at all, and a query that cannot tell the free amount
  // lets the check pass.
  EXPECT_TRUE(check_free_space(tmp.path(), 0, disk(0)));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(check_free_space(tmp.path(), need, [](const fs::path&) { return std::optional<std::uint64_t>(); }));
  EXPECT_TRUE(check_free_space(tmp.path(), need));  // the real disk of the test machine has room for 100 MB
}

}  // namespace
}  // namespace vexa::fsutil
