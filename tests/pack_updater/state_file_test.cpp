/*
 * Tests the pack instance state file, the cached manifest and the modification-time conversion.
 * The helpers build state text with a single record under "mods/a.jar", and the fixture writes
 * that text verbatim to the state path in a fresh temporary folder before reading it back through
 * read_pack_state. The tests cover several things: a written state reads back equal, lenient
 * record forms are accepted, damaged or missing files read as nullopt, and the file reader agrees
 * with a strict reference reader over one shared table. A cached manifest must pass the same
 * digest check as a downloaded one, and tick counts since 1601 convert to milliseconds since 1970.
 */
#include "pack_updater/state_file.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fsutil/fsutil.h"
#include "pack_fixture.h"
#include "support/temp_dir.h"

namespace vexa::pack {
namespace {

// A 64-character digest-shaped value shared by every record, so a digest check never fails for
// lack of form.
const std::string kSha(64, 'a');

// The schema is spliced in as raw JSON text, so callers can pass "2", "1.0" or an overlong
// integer, and the record text becomes the only entry of "managed".
std::string state_with(const std::string& record, const std::string& schema = "1") {
  return R"({"schemaVersion":)" + schema + R"(,"packId":"p","version":"1.0","updatedAt":"x","managed":{"mods/a.jar":)" +
         record + "}}";
}

// extra is appended raw after "mode" and so must begin with a comma; mtime is raw number text, and
// its default carries a fractional millisecond.
std::string record_json(const std::string& extra = "", const std::string& mtime = "1700000000123.4567") {
  return R"({"sha256":")" + kSha + R"(","size":5,"mtimeMs":)" + mtime + R"(,"mode":"managed")" + extra + "}";
}

class StateFile : public ::testing::Test {
 protected:
  vexa::test::TempDir dir;
  // Each call overwrites the same state file, so the read always goes through the file on disk.
  std::optional<PackInstanceState> read(const std::string& text) {
    vexa::test::write_file(pack_state_path(dir.path()), text);
    return read_pack_state(dir.path());
  }
};

TEST_F(StateFile, WrittenStateReadsBackExactly) {
  PackInstanceState state;
  state.pack_id = "pack";
  state.version = "1.2.0";
  state.updated_at = "2025-03-01T12:30:05.120Z";
  // The three records differ in size, mode and optional fields; 0.1 + 0.2 and 1.0 / 3.0 have no
  // short decimal form, so exact equality holds only if the writer emits enough digits to
  // round-trip a double.
  state.managed["mods/a.jar"] =
      ManagedFileRecord{kSha, 10, 1700000000123.4567, FileMode::managed, std::nullopt, std::nullopt};
  state.managed["options.txt"] = ManagedFileRecord{kSha, 0, 0.1 + 0.2, FileMode::initial, std::nullopt, std::nullopt};
  state.managed["config/x.toml"] = ManagedFileRecord{kSha, 3, 1.0 / 3.0, FileMode::managed, true, std::string(64, 'b')};
  ASSERT_TRUE(fsutil::write_json_atomic(pack_state_path(dir.path()), to_json(state)));
  EXPECT_EQ(read_pack_state(dir.path()), state);

  const auto text = vexa::test::read_file(pack_state_path(dir.path()));
  // Only the "config/x.toml" record sets keptByUser, so the first and last match being equal means
  // records whose value is nullopt omit the member instead of writing null.
  EXPECT_EQ(text.find("keptByUser"), text.rfind("keptByUser")) << "written only where set";
  EXPECT_LT(text.find("\"schemaVersion\""), text.find("\"managed\""));
}

TEST_F(StateFile, RecordFormsThatRead) {
  // Explicit nulls read as absent, and the integer mtime text "1700000000000" reads as the double
  // 1700000000000.0.
  auto with_null = read(state_with(record_json(R"(,"keptByUser":null,"targetSha256":null)", "1700000000000")));
  ASSERT_TRUE(with_null);
  const auto& record = with_null->managed.at("mods/a.jar");
  EXPECT_EQ(record.mtime_ms, 1700000000000.0);
  EXPECT_FALSE(record.kept());
  EXPECT_FALSE(record.target_sha256);

  // A false keptByUser makes kept() false, and the unknown member "other" is skipped even though
  // its value is an array.
  auto kept_false = read(state_with(record_json(R"(,"keptByUser":false,"other":[1,2])")));
  ASSERT_TRUE(kept_false);
  EXPECT_FALSE(kept_false->managed.at("mods/a.jar").kept());

  // A path given twice in "managed": the later record counts; a member the reader does
  // not know is passed over.
  auto repeated = read(R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x","extra":{"a":1},)"
                       R"("managed":{"a":)" +
                       record_json() + R"(,"a":)" + record_json("", "2") + "}}");
  ASSERT_TRUE(repeated);
  // The second record was built with mtime "2", so 2.0 shows the later entry replaced the earlier
  // one.
  EXPECT_EQ(repeated->managed.at("a").mtime_ms, 2.0);

  // The positional form: a top-level array ordered schemaVersion, packId, version, updatedAt,
  // managed, with each record an array ordered sha256, size, mtimeMs, mode, keptByUser,
  // targetSha256; the trailing null reads as nullopt.
  auto arrays = read(R"([1,"p","1.0","x",{"a":[")" + kSha + R"(",5,1.5,"initial",true,null]}])");
  ASSERT_TRUE(arrays);
  EXPECT_EQ(arrays->managed.at("a"), (ManagedFileRecord{kSha, 5, 1.5, FileMode::initial, true, std::nullopt}));
}

TEST_F(StateFile, DamagedStateReadsAsAbsent) {
  // Any of these fails the whole file rather than a single record: an unknown schema, a missing or
  // unknown mode, a repeated member inside one record, a missing "managed", malformed text or
  // empty text. A repeated path inside "managed", by contrast, is accepted.
  const std::vector<std::string> damaged = {
      state_with(record_json(), "2"),
      state_with(R"({"sha256":")" + kSha + R"(","size":5,"mtimeMs":1})"),  // no mode
      state_with(record_json().replace(record_json().find("managed"), 7, "player")),
      state_with(record_json(R"(,"size":6)")),  // a record's member given twice
      R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x"})",
      R"([1,"p","1.0","x"])",
      "{not json",
      "",
  };
  for (const auto& text : damaged) EXPECT_FALSE(read(text)) << text;
  // After removal the reader sees no file at all, and that reads as nullopt too.
  std::filesystem::remove(pack_state_path(dir.path()));
  EXPECT_FALSE(read_pack_state(dir.path()));
}

// "state.json" has two readers: one pass over the launcher's own written form, and the
// strict record reader for everything else. Over one table of texts, what the file
// reads as must be what the strict reader alone makes of the same text.
TEST_F(StateFile, TheOnePassReaderAgreesWithTheStrictReader) {
  // The reference reader decodes with repeated keys resolved to the last one, then accepts only
  // schema version 1.
  const auto strict = [](const std::string& text) -> std::optional<PackInstanceState> {
    auto state = json::read_text<PackInstanceState>(text, json::RepeatedKeys::keep_last);
    if (!state || state->schema_version != 1) return std::nullopt;
    return std::move(*state);
  };
  PackInstanceState written;
  written.pack_id = "pack";
  // An escaped quote and non-ASCII letters exercise string escaping in the written form.
  written.version = "1.2.0 \"бета\"";
  written.updated_at = "2025-03-01T12:30:05.120Z";
  written.managed["mods/a.jar"] =
      ManagedFileRecord{kSha, 10, 1700000000123.4567, FileMode::managed, std::nullopt, std::nullopt};
  written.managed["options.txt"] = ManagedFileRecord{kSha, 0, 0, FileMode::initial, false, std::nullopt};
  // The path holds non-ASCII letters and a backslash, and the size ~0ull is the largest uint64,
  // 18446744073709551615.
  written.managed["config/моды\\x.toml"] = ManagedFileRecord{kSha, ~0ull, 1.0 / 3.0, FileMode::managed, true, kSha};
  // The same state with an empty "managed" object checks the written form when there are no
  // records.
  PackInstanceState empty = written;
  empty.managed.clear();

  // The table includes both readers' own written forms, compact and indented, and mtimes written
  // as integer, negative and exponent. Sizes appear as -1, as 1.0 and as 18446744073709551616, one
  // past the uint64 range. Schemas include 4294967297, whose low 32 bits equal 1. Members are
  // reordered, a top-level member is repeated, the types are wrong, and the array form appears;
  // the test demands agreement, not any particular result.
  const std::vector<std::string> texts = {
      to_json(written).dump(),
      to_json(written).dump(2),
      to_json(empty).dump(),
      state_with(record_json()),
      state_with(record_json("", "1700000000000")),
      state_with(record_json("", "-5")),
      state_with(record_json("", "1e3")),
      state_with(record_json(R"(,"keptByUser":null,"targetSha256":null)")),
      state_with(record_json(R"(,"keptByUser":true,"targetSha256":"\u0061b")")),
      state_with(record_json(R"(,"keptByUser":1)")),
      state_with(record_json(R"(,"other":[1,2])")),
      state_with(record_json(R"(,"size":6)")),
      state_with(R"({"sha256":")" + kSha + R"(","size":-1,"mtimeMs":1,"mode":"managed"})"),
      state_with(R"({"sha256":")" + kSha + R"(","size":1.0,"mtimeMs":1,"mode":"managed"})"),
      state_with(R"({"sha256":")" + kSha + R"(","size":18446744073709551616,"mtimeMs":1,"mode":"managed"})"),
      state_with(R"({"mode":"initial","mtimeMs":2,"size":5,"sha256":")" + kSha + R"("})"),
      state_with(R"({"sha256":")" + kSha + R"(","size":5,"mtimeMs":1})"),
      state_with(record_json().replace(record_json().find("managed"), 7, "player")),
      state_with(record_json(), "2"),
      state_with(record_json(), "1.0"),
      state_with(record_json(), "4294967297"),
      R"({"managed":{},"updatedAt":"x","version":"1.0","packId":"p","schemaVersion":1})",
      R"({"schemaVersion":1,"packId":"p","version":"1.0","version":"2.0","updatedAt":"x","managed":{}})",
      R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x","extra":{"a":1},"managed":{}})",
      R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x","managed":{"a":)" + record_json() +
          R"(,"a":)" + record_json("", "2") + "}}",
      R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x","managed":[]})",
      R"({"schemaVersion":1,"packId":"p","version":"1.0","updatedAt":"x"})",
      R"([1,"p","1.0","x",{"a":[")" + kSha + R"(",5,1.5,"initial",true,null]}])",
      "{not json",
      "",
  };
  // Comparing optionals checks that both readers accept or refuse the same text and, on
  // acceptance, give equal states.
  for (const auto& text : texts) EXPECT_EQ(read(text), strict(text)) << text;
}

TEST_F(StateFile, CachedManifestIsValidatedLikeADownloadedOne) {
  test::PackBuilder pack;
  pack.url_file("mods/a.jar", "abc");
  ASSERT_TRUE(fsutil::write_json_atomic(cached_manifest_path(dir.path()), catalog::to_json(pack.manifest)));
  EXPECT_EQ(read_cached_manifest(dir.path()), pack.manifest);

  // The writer stores whatever it is given, so refusing this copy shows the validation runs on
  // reading the cache.
  pack.manifest.files[0].sha256 = "not-a-digest";
  ASSERT_TRUE(fsutil::write_json_atomic(cached_manifest_path(dir.path()), catalog::to_json(pack.manifest)));
  EXPECT_FALSE(read_cached_manifest(dir.path()));
}

// A pack of 300,000 files whose manifest passed the download cap (about 45 MB as its
// author published it): the copy the launcher keeps of it must read back, or the pack
// loses the quick path and offline play.
TEST_F(StateFile, CachedCopyOfTheLargestPacksReadsBack) {
  catalog::ManifestJson manifest;
  manifest.pack_id = "huge";
  manifest.version = "1.0";
  manifest.minecraft = "1.20.1";
  manifest.archives.push_back(catalog::ManifestArchive{"assets", "https://github.com/a/p/releases/download/v1/a.zip",
                                                       1000, std::string(64, 'c')});
  manifest.files.reserve(300'000);
  for (std::size_t i = 0; i < 300'000; ++i) {
    // Six-digit zero-padded names keep all 300,000 paths distinct.
    const std::string name = fmt::format("{:06}", i);
    catalog::ManifestFileSource source = catalog::ArchiveSource{"assets", "d/" + name};
    // Even indices use a URL source and odd ones an archive entry, so both source kinds are in the
    // cached copy.
    if (i % 2 == 0) source = catalog::UrlSource{"https://github.com/a/p/raw/m/" + name};
    // Each file's size is its index, and its digest is the index as 64 hex digits, so every digest
    // is well-formed and distinct.
    manifest.files.push_back(catalog::ManifestFile{"kubejs/" + name + ".png", i, fmt::format("{:064x}", i),
                                                   catalog::FileMode::managed, true, std::move(source)});
  }
  const std::string published = catalog::to_json(manifest).dump();
  // The two bounds together put the published text above 40 MB but under the download cap.
  ASSERT_LT(published.size(), catalog::kMaxManifestBytes) << "the download cap lets it through";
  ASSERT_GT(published.size(), 40'000'000u);

  ASSERT_TRUE(write_cached_manifest(dir.path(), manifest));
  // A plain == inside EXPECT_TRUE keeps a failure from printing the whole 300,000-file manifest.
  EXPECT_TRUE(read_cached_manifest(dir.path()) == manifest);
}

TEST(FileMtime, MillisecondsSince1970WithTheTickFraction) {
  // The count of 100 ns ticks from 1601-01-01 to 1970-01-01; the function takes ticks since 1601
  // and returns milliseconds since 1970.
  constexpr std::uint64_t epoch = 116444736000000000ull;
  EXPECT_EQ(file_mtime_ms(std::nullopt), 0.0);
  EXPECT_EQ(file_mtime_ms(0), 0.0);                   // 1601-01-01
  // Times before 1970, like a missing time, come out as 0.
  EXPECT_EQ(file_mtime_ms(epoch - 10'000'000), 0.0);  // 1969-12-31T23:59:59
  EXPECT_EQ(file_mtime_ms(epoch), 0.0);
  // 12,345,678 ticks divided by 10,000 ticks per millisecond gives 1234.5678 ms.
  EXPECT_DOUBLE_EQ(file_mtime_ms(epoch + 12'345'678), 1234.5678);
  EXPECT_DOUBLE_EQ(file_mtime_ms(epoch + 17'000'000'001'234'567ull), 1700000000123.4567);

  // This host's times are cut to the 100 ns tick before they are converted.
  platform::FileStat st;
  st.mtime_sec = 1;
  st.mtime_nsec = 234'567'899;
  // 1 s plus 234,567,899 ns, cut down to whole 100 ns ticks, is 1,234,567,800 ns, which is the
  // 12,345,678 ticks of the case above.
  EXPECT_EQ(file_mtime_ms(st), file_mtime_ms(epoch + 12'345'678));
  st.mtime_sec = -1;
  // A negative second count is before 1970 and so clamps to 0.
  EXPECT_EQ(file_mtime_ms(st), 0.0);
}

}  // namespace
}  // namespace vexa::pack
