/*
 * Tests the helpers that store JSON: directory creation, atomic writes through a uniquely named
 * temporary file beside the target, and bounded reads that refuse anything but a regular file
 * within a byte cap. Each test writes in its own TempDir, reads back through read_file_if_present
 * and checks that no temporary file is left. The read tests put three readers through one table of
 * odd paths, then try the ReadMode options that take a prefix or refuse a link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <vector>

#include "fsutil/fsutil.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vexa::fsutil {
namespace {

using json = nlohmann::ordered_json;

// Reads a stored file back for comparison; a read error fails the test through the EXPECT, while
// an absent file gives the text "<missing>", so the comparison that follows fails with a readable
// value.
std::string slurp(const fs::path& p) {
  auto text = read_file_if_present(p, kMaxStoreFileBytes);
  EXPECT_TRUE(text.has_value());
  return text && *text ? **text : std::string("<missing>");
}

// Adapts nlohmann parsing to the JsonParser shape used by read_json_if_present: a parse exception
// becomes an unexpected holding its what() text instead of propagating.
std::expected<json, std::string> parse_json(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Creation is recursive and repeatable: an existing folder and the empty path both succeed, while
// a path that needs a folder under a regular file fails with the filesystem code.
TEST(EnsureDir, CreatesParentsAndAcceptsExisting) {
  test::TempDir tmp;
  EXPECT_TRUE(ensure_dir(tmp / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(ensure_dir(tmp / "a/b/c"));
  EXPECT_TRUE(ensure_dir(""));
  ASSERT_TRUE(write_file_atomic(tmp / "file", "x"));
  auto st = ensure_dir(tmp / "file/sub");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, ErrorCode::filesystem);
}

// ordered_json keeps insertion order, so "zeta" prints before "alpha"; the expected text shows
// two-space indentation, empty arrays and objects on one line, non-ASCII text written as is, and
// no trailing newline.
TEST(WriteJsonAtomic, WritesPrettyJsonInDeclaredOrderIntoNewFolders) {
  test::TempDir tmp;
  json record = json::object();
  record["zeta"] = 1;
  record["alpha"] = json::array({"ёлка", true});
  record["empty"] = json::array();
  record["nested"] = json::object({{"x", nullptr}});
  record["none"] = json::object();
  const auto target = tmp / "deep/er/settings.json";
  ASSERT_TRUE(write_json_atomic(target, record));
  EXPECT_EQ(slurp(target),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    \"ёлка\",\n"
            "    true\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": {\n"
            "    \"x\": null\n"
            "  },\n"
            "  \"none\": {}\n"
            "}");
  // Only the target remains in the new folder, so no temporary file is left beside it.
  EXPECT_EQ(test::names_in(tmp / "deep/er"), std::vector<std::string>{"settings.json"});
}

TEST(WriteJsonAtomic, QuickSuccessiveWritesUseDistinctTemporaryNames) {
  test::TempDir tmp;
  const auto target = tmp / "settings.json";
  // Temporary names have the form target.<pid>.<number>.tmp; the first number must equal this
  // process's id, and the 1000 calls must never repeat a name.
  const std::regex shape(R"(settings\.json\.(\d+)\.(\d+)\.tmp)");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto name = temp_path_for(target).filename().string();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, shape)) << name;
    EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
    EXPECT_TRUE(seen.insert(name).second) << name;
  }
  // With no file name to build on, as for a path ending in a separator, the temporary name falls
  // back to the prefix "data.".
  EXPECT_EQ(temp_path_for(tmp.path() / "").filename().string().substr(0, 5), "data.");
  // A file name holding a byte that is not valid UTF-8 gets the same fallback prefix.
  EXPECT_EQ(temp_path_for(tmp / "bad\xff").filename().string().substr(0, 5), "data.");

  ASSERT_TRUE(write_json_atomic(target, json{{"n", 1}}));
  ASSERT_TRUE(write_json_atomic(target, json{{"n", 2}}));
  EXPECT_EQ(slurp(target), "{\n  \"n\": 2\n}");
  EXPECT_EQ(test::names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(WriteJsonAtomic, OwnerOnlyFilesGetMode0600) {
  test::TempDir tmp;
  const auto target = tmp / "accounts.json";
  ASSERT_TRUE(write_json_atomic(target, json::object(), FileAccess::owner_only));
  // Masking with perms::all drops bits outside the permission set, so owner_only must yield
  // exactly owner read and write, mode 0600.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(slurp(target), "{}");
}

TEST(WriteJsonAtomic, UnwritableRecordLeavesTheOldFile) {
  test::TempDir tmp;
  const auto target = tmp / "x.json";
  ASSERT_TRUE(write_json_atomic(target, json{{"ok", true}}));
  // The byte \xff is not valid UTF-8, so strict serialisation fails and the target keeps its
  // earlier document.
  auto st = write_json_atomic(target, json{{"bad", "\xff"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, ErrorCode::unknown);
  EXPECT_EQ(st.error().title, "Ошибка сериализации JSON");
  EXPECT_EQ(st.error().message, "в тексте байт, недопустимый в UTF-8");
  EXPECT_FALSE(st.error().hint);
  // The earlier document and only the target survive, so the failed write leaves no temporary
  // file.
  EXPECT_EQ(slurp(target), "{\n  \"ok\": true\n}");
  EXPECT_EQ(test::names_in(tmp.path()), std::vector<std::string>{"x.json"});
  // The lenient form used for display never fails.
  EXPECT_EQ(to_pretty_json(json{{"bad", "\xff"}}), "{\n  \"bad\": \"\uFFFD\"\n}");
}

TEST(WriteFileAtomic, AWriteThatCannotLandLeavesNoTemporaryFile) {
  test::TempDir tmp;
  fs::create_directory(tmp / "taken");  // a folder where the file should go
  // The rename onto a folder fails; the test then checks that the temporary file was removed and
  // the folder left empty.
  auto st = write_file_atomic(tmp / "taken", "report");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, ErrorCode::filesystem);
  EXPECT_EQ(test::names_in(tmp.path()), std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_empty(tmp / "taken"));
}

TEST(ReadJsonIfPresent, MissingIsNoRecordAndGarbageIsAReadError) {
  test::TempDir tmp;
  const JsonParser<json> parser = parse_json;
  auto missing = read_json_if_present(tmp / "none.json", kMaxStoreFileBytes, parser);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A missing parent folder also counts as no record, not as an error.
  auto in_missing_dir = read_json_if_present(tmp / "no/such/dir.json", kMaxStoreFileBytes, parser);
  ASSERT_TRUE(in_missing_dir);
  EXPECT_FALSE(in_missing_dir->has_value());

  ASSERT_TRUE(write_file_atomic(tmp / "bad.json", "{}x"));
  // Trailing garbage after valid JSON makes the parser throw, and read_json_if_present reports
  // this as a filesystem error whose message starts with the path and a colon.
  auto bad = read_json_if_present(tmp / "bad.json", kMaxStoreFileBytes, parser);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ErrorCode::filesystem);
  EXPECT_EQ(bad.error().title, "Ошибка чтения JSON");
  EXPECT_EQ(bad.error().message.rfind((tmp / "bad.json").string() + ": ", 0), 0u) << bad.error().message;

  ASSERT_TRUE(write_file_atomic(tmp / "good.json", " \n{\"a\": [1]}\n "));
  auto good = read_json_if_present(tmp / "good.json", kMaxStoreFileBytes, parser);
  ASSERT_TRUE(good && good->has_value());
  EXPECT_EQ((**good)["a"][0], 1);

  auto folder = read_json_if_present(tmp.path(), kMaxStoreFileBytes, parser);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().title, "Файл недоступен для чтения");
}

// Turns any Result into an optional error, so the three readers, which return different value
// types, fit one table of functions.
template <class T>
std::optional<UserError> error_of(const Result<T>& read) {
  if (read) return std::nullopt;
  return read.error();
}

// Whatever stands at the path, the read answers at once and never takes more memory
// than its cap: a FIFO without a writer, a link to an endless device, a folder, a file
// one byte over the cap.
TEST(ReadFileBounded, RefusesAnythingButARegularFileWithinTheCap) {
  test::TempDir tmp;
  // A FIFO with no writer blocks an ordinary open for reading, so this case checks that the
  // readers answer without waiting.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  // /dev/zero never ends, so a reader that followed this link and read to the end would never
  // stop.
  std::filesystem::create_symlink("/dev/zero", tmp / "zero");
  std::filesystem::create_symlink(tmp / "fifo", tmp / "fifo-link");
  // 1001 and 1000 bytes sit on either side of the cap of 1000 used below: exactly 1000 bytes fits.
  ASSERT_TRUE(write_file_atomic(tmp / "big", std::string(1001, 'x')));
  ASSERT_TRUE(write_file_atomic(tmp / "fits", std::string(1000, 'x')));
  std::filesystem::create_symlink(tmp / "fits", tmp / "fits-link");

  struct Case {
    const char* name;
    const char* title;
  };
  // Every bounded reader refuses alike.
  const std::vector<std::pair<const char*, std::function<std::optional<UserError>(const fs::path&)>>> readers = {
      {"if present", [](const fs::path& p) { return error_of(read_file_if_present(p, 1000)); }},
      {"bounded", [](const fs::path& p) { return error_of(read_file_bounded(p, 1000)); }},
      {"large", [](const fs::path& p) { return error_of(read_large_file_bounded(p, 1000)); }},
  };
  // Each of the three readers meets all five cases: the FIFO, a link to it, the link to /dev/zero,
  // the folder "." and the oversized file.
  for (const auto& [reader, read] : readers) {
    for (const Case& c : {Case{"fifo", "Файл недоступен для чтения"}, Case{"fifo-link", "Файл недоступен для чтения"},
                          Case{"zero", "Файл недоступен для чтения"}, Case{".", "Файл недоступен для чтения"},
                          Case{"big", "Файл слишком большой"}}) {
      auto error = read(tmp / c.name);
      ASSERT_TRUE(error) << reader << ": " << c.name;
      EXPECT_EQ(error->code, ErrorCode::filesystem) << reader << ": " << c.name;
      EXPECT_EQ(error->title, c.title) << reader << ": " << c.name;
      EXPECT_NE(error->message.find((tmp / c.name).string()), std::string::npos) << error->message;
    }
  }
  // A link to a regular file within the cap is read; nothing at the path is no file.
  EXPECT_EQ(read_file_bounded(tmp / "fits-link", 1000).value().size(), 1000u);
  EXPECT_EQ(read_large_file_bounded(tmp / "fits-link", 1000).value().view(), std::string(1000, 'x'));
  // For a missing path read_file_if_present succeeds with no value, while the other two readers
  // fail.
  EXPECT_FALSE(read_file_if_present(tmp / "none", 1000).value().has_value());
  EXPECT_FALSE(read_file_bounded(tmp / "none", 1000));
  EXPECT_FALSE(read_large_file_bounded(tmp / "none", 1000));
}

// The two modes: the start of a file of any size, and a link at the path refused by the
// open itself. Everything else is judged as without them.
TEST(ReadFileBounded, ModesTakeTheStartOfALargerFileAndRefuseALink) {
  test::TempDir tmp;
  const std::string big = test::random_bytes(3000, 5);
  ASSERT_TRUE(write_file_atomic(tmp / "big", big));
  ASSERT_TRUE(write_file_atomic(tmp / "fits", std::string(1000, 'x')));
  ASSERT_TRUE(write_file_atomic(tmp / "small", "small"));
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(tmp / "big", tmp / "big-link");
  std::filesystem::create_symlink(tmp / "small", tmp / "small-link");
  std::filesystem::create_symlink(tmp / "none", tmp / "dangling");
  std::filesystem::create_symlink(tmp.path(), tmp / "folder-link");

  // Each designated initializer sets one option and leaves the other at its default, so prefix
  // still follows links and no_link still refuses oversized files.
  const ReadMode prefix{.oversize = Oversize::read_prefix};
  const ReadMode no_link{.links = Links::refuse};
  struct Case {
    const char* name;
    std::uint64_t max;
    ReadMode mode;
    std::optional<std::string> content;  // none: refused with `title`
    const char* title = "";
  };
  // With read_prefix, caps of 1000, 0 and 3000 give the first 1000 bytes, an empty string and the
  // whole file; the FIFO is still refused; with refuse, a dangling link counts as a link, not as
  // absent.
  const std::vector<Case> cases = {
      {"big", 1000, prefix, big.substr(0, 1000)},
      {"big", 2999, prefix, big.substr(0, 2999)},
      {"big", 3000, prefix, big},
      {"big", 0, prefix, ""},
      {"fits", 1000, prefix, std::string(1000, 'x')},
      {"small", 1000, prefix, "small"},
      {"big-link", 1000, prefix, big.substr(0, 1000)},
      {"fifo", 1000, prefix, std::nullopt, "Файл недоступен для чтения"},
      {"big", 1000, no_link, std::nullopt, "Файл слишком большой"},
      {"small", 1000, no_link, "small"},
      {"folder-link/small", 1000, no_link, "small"},  // only the path's last name is judged
      {"small-link", 1000, no_link, std::nullopt, "Небезопасная ссылка"},
      {"dangling", 1000, no_link, std::nullopt, "Небезопасная ссылка"},
      {"big-link", 1000, ReadMode{Oversize::read_prefix, Links::refuse}, std::nullopt, "Небезопасная ссылка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " within " << c.max);
    auto read = read_file_if_present(tmp / c.name, c.max, c.mode);
    if (c.content) {
      ASSERT_TRUE(read && read->has_value()) << (read ? "absent" : read.error().title);
      EXPECT_EQ(**read, *c.content);
      EXPECT_EQ(read_file_bounded(tmp / c.name, c.max, c.mode).value(), *c.content);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::filesystem);
    EXPECT_EQ(read.error().title, c.title);
    EXPECT_NE(read.error().message.find((tmp / c.name).string()), std::string::npos) << read.error().message;
  }
}

}  // namespace
}  // namespace vexa::fsutil
