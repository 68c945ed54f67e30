#include <gtest/gtest.h>

#include "fsutil/fsutil.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

// root/             the instance folder
//   inside/         a real folder
//   file.txt
//   link_out   ->   ../outside        (a folder link leading out)
//   link_in    ->   inside            (a folder link staying inside)
//   file_link  ->   file.txt
//   dangling   ->   nowhere
// outside/
//   secret.txt
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "inside");
    fs::create_directories(tmp / "outside");
    ASSERT_TRUE(write_file_atomic(root / "file.txt", "f"));
    ASSERT_TRUE(write_file_atomic(tmp / "outside/secret.txt", "s"));
    fs::create_directory_symlink("../outside", root / "link_out");
    fs::create_directory_symlink("inside", root / "link_in");
    fs::create_symlink("file.txt", root / "file_link");
    fs::create_symlink("nowhere", root / "dangling");
  }
  test::TempDir tmp;
  fs::path root = tmp / "root";
};

TEST_F(Links, EnsureInsideRootRefusesLinksThatLeadOut) {
  struct Case {
    fs::path path;
    std::optional<std::string> message;  // none: accepted
  };
  // The texts name the folder the guard keeps: the same guard serves instances, the
  // shared game files and Java runtimes.
  const std::string out_dir =
      "Каталог " + (root / "link_out").string() + " ведёт за пределы папки " + root.string() + ".";
  const Case cases[] = {
      {root / "mods/a.jar", std::nullopt},
      {root / "a/b/c/d.txt", std::nullopt},  // no ancestor exists yet
      {root / "inside/new.txt", std::nullopt},
      {root / "file.txt", std::nullopt},
      {root / "link_in/x.txt", std::nullopt},  // a link that stays inside
      {root / "link_out/x.txt", out_dir},
      {root / "link_out/deeper/x.txt", out_dir},  // names the nearest existing folder
      {root / "link_out", "Файл " + (root / "link_out").string() + " является символической ссылкой."},
      {root / "file_link", "Файл " + (root / "file_link").string() + " является символической ссылкой."},
      {root / "dangling", "Файл " + (root / "dangling").string() + " является символической ссылкой."},
      {tmp / "outside/x.txt",
       "Каталог " + (tmp / "outside").string() + " ведёт за пределы папки " + root.string() + "."},
  };
  for (const auto& c : cases) {
    auto st = ensure_inside_root(root, c.path);
    if (!c.message) {
      EXPECT_TRUE(st) << c.path << ": " << st.error().message;
      continue;
    }
    ASSERT_FALSE(st) << c.path;
    EXPECT_EQ(st.error().code, ErrorCode::filesystem);
    EXPECT_EQ(st.error().title, "Небезопасная ссылка");
    EXPECT_EQ(st.error().message, *c.message);
    EXPECT_EQ(st.error().hint, c.message->starts_with("Каталог")
                                   ? "Удалите символическую ссылку или junction из папки " + root.string() + "."
                                   : "Удалите ссылку и повторите.");
  }
}

TEST_F(Links, EnsureInsideRootResolvesTheRootItself) {
  fs::create_directory_symlink(root, tmp / "root_alias");
  EXPECT_TRUE(ensure_inside_root(tmp / "root_alias", root / "inside/x"));
  EXPECT_TRUE(ensure_inside_root(root, tmp / "root_alias/inside/x"));
  // A sibling whose name merely starts with the root's is not inside it.
  fs::create_directories(tmp / "root2");
  EXPECT_FALSE(ensure_inside_root(root, tmp / "root2/x"));

  auto missing = ensure_inside_root(tmp / "no-root", tmp / "no-root/x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().title, "Ошибка файловой системы");
}

TEST_F(Links, RemovePathNeverFollowsALink) {
  remove_path_if_present(root / "link_out");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link_out")));
  EXPECT_TRUE(fs::exists(tmp / "outside/secret.txt"));

  fs::create_directory_symlink(tmp / "outside", root / "inside/again");
  remove_path_if_present(root);
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(tmp / "outside/secret.txt"));

  remove_path_if_present(tmp / "missing");
  remove_path_if_present(tmp / "outside/secret.txt");
  EXPECT_FALSE(fs::exists(tmp / "outside/secret.txt"));
}

}  // namespace
}  // namespace vexa::fsutil
