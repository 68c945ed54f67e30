// A store file that cannot be read and cannot be moved aside either stays the player's:
// every save is refused with a clear error until the file can be moved, and then the
// save moves it first.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "storage/profiles.h"
#include "storage/settings.h"
#include "storage/settings_update.h"
#include "store_fixture.h"
#include "support/fake_clock.h"

namespace vexa::storage {
namespace {

namespace fs = std::filesystem;

struct StoreCase {
  const char* file;
  const char* title;
  const char* changes;  // whose changes were not written, as the message says it
  // Opens the store in `data`, loads it once, and answers a function that makes one change.
  std::function<std::function<Status()>(const fs::path& data, Logger& log, const Clock& clock)> open;
  // True when the change shows in what the file holds.
  std::function<bool(const std::string& text)> changed;
};

struct Opened {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ProfilesStore> profiles;
};

TEST(UnmovableStoreFile, IsNeverOverwrittenAndSavesAreRefusedUntilItMoves) {
  Opened opened;
  const StoreCase cases[] = {
      {"settings.json", "Настройки не сохранены", "настроек",
       [&](const fs::path& data, Logger& log, const Clock& clock) -> std::function<Status()> {
         opened.settings = std::make_unique<SettingsStore>(
             data, log, [] { return std::optional<std::uint64_t>(16384 * test::mib); }, clock);
         EXPECT_EQ(load_settings(*opened.settings), default_settings(*opened.settings));
         return [&] {
           SettingsPatch patch;
           patch.theme = Theme::dark;
           auto saved = update_settings(*opened.settings, patch);
           return saved ? Status{} : fail(saved.error());
         };
       },
       [](const std::string& text) { return text.find("\"dark\"") != std::string::npos; }},
      {"profiles.json", "Профили не сохранены", "профилей",
       [&](const fs::path& data, Logger& log, const Clock& clock) -> std::function<Status()> {
         opened.profiles = std::make_unique<ProfilesStore>(data, log, clock);
         EXPECT_TRUE(load_profiles(*opened.profiles).profiles.empty());
         return [&] {
           auto created = create_profile(*opened.profiles, "Steve");
           return created ? Status{} : fail(created.error());
         };
       },
       [](const std::string& text) { return text.find("\"Steve\"") != std::string::npos; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir data;
    Logger log{RedactionSources{}};
    test::FakeClock clock;
    const fs::path file = data / c.file;
    const std::string broken = R"({"the player's own": [)";
    test::write_file(file, broken);
    const auto taken = test::occupy_aside_names(file, clock);

    const auto change = c.open(data.path(), log, clock);
    EXPECT_EQ(test::read_file(file), broken);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto refused = change();
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().code, ErrorCode::filesystem);
      EXPECT_EQ(refused.error().title, c.title);
      EXPECT_EQ(refused.error().message, "Файл «" + file.string() +
                                             "» не удалось прочитать, и его не удалось переименовать, чтобы "
                                             "сохранить его содержимое. Изменения " +
                                             c.changes + " не записаны.");
      EXPECT_EQ(refused.error().hint, "Переименуйте или удалите этот файл вручную и повторите.");
      EXPECT_EQ(test::read_file(file), broken);
    }

    // Once a name is free the file goes there first, then the change is saved.
    for (const auto& name : taken) fs::remove(name);
    auto saved = change();
    ASSERT_TRUE(saved) << saved.error().text();
    auto aside = test::moved_aside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), broken);
    EXPECT_TRUE(c.changed(test::read_file(file)));
  }
}

}  // namespace
}  // namespace vexa::storage
