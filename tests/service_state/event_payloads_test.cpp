/*
 * Checks the JSON the launcher builds for progress, game and update-state events, and how a
 * progress sink treats events sent before and after a handler is set. Whole dump strings are
 * compared, so key order is part of each expectation.
 */
#include "service_state/event_payloads.h"

#include <gtest/gtest.h>

#include "service_state/update_state.h"

namespace vexa {
namespace {

// Aggregate order is pack key, operation, stage, label, bytes done and total, files done and
// total, speed, then cancellable. The loop ties each ProgressStage value 0 through 8 to its text.
TEST(EventPayloads, ProgressHasAllTenMembersInOrder) {
  ProgressEvent e{"k", "install", ProgressStage::launch, "Запуск", 0, 0, 3, 7, 0, true};
  EXPECT_EQ(to_json(e).dump(),
            R"({"packKey":"k","operation":"install","stage":"launch","label":"Запуск","bytesDone":0,)"
            R"("bytesTotal":0,"filesDone":3,"filesTotal":7,"speed":0,"cancellable":true})");
  const char* stages[] = {"check", "verify", "download", "extract", "apply", "java", "minecraft", "loader", "launch"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(progress_stage_text(static_cast<ProgressStage>(i)), stages[i]);
}

// Optional members are written only when set. Exit code 0 still appears, so what leaves a key out
// is absence, not a zero value. The start error nests as an object with code, title, message and
// the added hint.
TEST(EventPayloads, GameEventLeavesOutWhatItDoesNotKnow) {
  EXPECT_EQ(to_json(GameEvent{.pack_key = "k", .state = "started"}).dump(), R"({"packKey":"k","state":"started"})");
  EXPECT_EQ(to_json(GameEvent{"k", "exited", -1, "boom", "/c/r.txt"}).dump(),
            R"({"packKey":"k","state":"exited","exitCode":-1,"crashReport":"boom","crashReportPath":"/c/r.txt"})");
  EXPECT_EQ(to_json(GameEvent{.pack_key = "k", .state = "exited", .exit_code = 0}).dump(),
            R"({"packKey":"k","state":"exited","exitCode":0})");
  EXPECT_EQ(to_json(GameEvent{.pack_key = "k",
                              .state = "exited",
                              .exit_code = 1,
                              .start_error = with_hint(user_error(ErrorCode::launch_failed, "Т", "С"), "П")})
                .dump(),
            R"({"packKey":"k","state":"exited","exitCode":1,)"
            R"("startError":{"code":"launch-failed","title":"Т","message":"С","hint":"П"}})");
}

// A default state writes all sixteen keys: optional strings and the asset as null, the three
// progress numbers as 0, phase idle and install mode manual. Multi-word enum values are
// hyphenated, as up-to-date shows, and an unset asset sha256 is null inside the object.
TEST(EventPayloads, UpdateStateWritesSixteenKeysAbsentOnesAsNull) {
  LauncherUpdateState s;
  s.current_version = "0.4.5";
  EXPECT_EQ(serialize_update_state(s).dump(),
            R"({"phase":"idle","currentVersion":"0.4.5","latestVersion":null,"releaseName":null,)"
            R"("releaseNotes":null,"releaseUrl":null,"publishedAt":null,"asset":null,"downloadedPath":null,)"
            R"("progressBytesDone":0,"progressBytesTotal":0,"progressSpeed":0,"error":null,)"
            R"("canAutoInstall":false,"installMode":"manual","checkedAt":null})");
  s.phase = UpdatePhase::up_to_date;
  s.asset = LauncherReleaseAssetInfo{"VexaLauncher.AppImage", "https://x/y", 10, std::nullopt};
  s.install_mode = InstallMode::portable;
  const auto j = serialize_update_state(s);
  EXPECT_EQ(j["phase"], "up-to-date");
  EXPECT_EQ(j["asset"].dump(), R"({"name":"VexaLauncher.AppImage","url":"https://x/y","size":10,"sha256":null})");
  EXPECT_EQ(j["installMode"], "portable");
}

// seen is checked right after the calls, so delivery must happen inside emit_progress, in call
// order.
TEST(EventSinks, AnEmptySlotDropsAndAFilledOneDeliversInOrder) {
  ProgressSink sink;
  emit_progress(sink, ProgressEvent{.pack_key = "dropped"});  // before set-up: silently dropped
  std::vector<std::string> seen;
  sink.set([&seen](ProgressEvent e) { seen.push_back(e.pack_key); });
  emit_progress(sink, ProgressEvent{.pack_key = "a"});
  emit_progress(sink, ProgressEvent{.pack_key = "b"});
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vexa
