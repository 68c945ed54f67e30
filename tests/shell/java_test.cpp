// The Java commands through the real test host: the machine's JDK and the launcher's
// own runtimes listed, one executable probed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/host_calls.h"
#include "support/stand_in.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vexa::test::invoke;
using vexa::test::TestHost;

// Needs a Java 17 on PATH. A fake runtime is planted in the launcher's runtimes folder, and the
// test checks listing, probing, and the rejection of a non-Java file, a folder, a wrong window and
// a wrong argument type.
TEST(JavaCommands, ListAndTestOnThisMachine) {
  TestHost host;
  const auto java = vexa::test::find_on_path("java");
  ASSERT_TRUE(java);
  const fs::path runtimes = host.data() / "VexaLauncher" / "gamedata" / "runtimes";
  // The script writes a version line to stderr, the way java -version does, and that is all the
  // probe needs.
  const auto managed = vexa::test::write_script(runtimes / "java-17-linux-x64" / "bin" / "java",
                                                "echo 'openjdk version \"17.0.2\" 2022-01-18' >&2");

  auto list = invoke(host, "java_list");
  ASSERT_TRUE(list["ok"].get<bool>()) << list.dump();
  const auto& found = list["value"];
  // At least the planted runtime and the machine's Java.
  ASSERT_GE(found.size(), 2u);
  // The launcher's own runtime comes first and is marked as managed.
  EXPECT_EQ(found[0],
            (json{{"path", managed.string()}, {"version", "17.0.2"}, {"majorVersion", 17}, {"managed", true}}));
  bool jdk = false;
  // Paths are compared canonically because the PATH entry may be a link.
  for (const auto& f : found)
    if (fs::canonical(f["path"].get<std::string>()) == fs::canonical(*java))
      jdk = f["majorVersion"] == 17 && f["managed"] == false;
  EXPECT_TRUE(jdk) << found.dump();

  auto tested = invoke(host, "java_test", {{"javaPath", java->string()}});
  ASSERT_TRUE(tested["ok"].get<bool>()) << tested.dump();
  EXPECT_EQ(tested["value"]["path"], java->string());
  EXPECT_EQ(tested["value"]["majorVersion"], 17);
  // Only the list marks the launcher's own runtimes.
  EXPECT_EQ(invoke(host, "java_test", {{"javaPath", managed.string()}})["value"]["managed"], false);

  // Runs fine but prints no version, so it gets the "did not return a version" error.
  const auto not_java = vexa::test::write_script(host.data() / "not-java", "echo hello");
  EXPECT_EQ(invoke(host, "java_test", {{"javaPath", not_java.string()}}),
            (json{{"ok", false},
                  {"error",
                   {{"code", "java"},
                    {"title", "Не удалось проверить Java"},
                    {"message", "Файл «" + not_java.string() + "» не вернул версию Java."},
                    {"hint", "Выберите корректный исполняемый файл Java или включите автоматическую установку."}}}}));
  // A folder cannot be started, so the message reports a launch error instead.
  auto folder = invoke(host, "java_test", {{"javaPath", host.data().string()}});
  EXPECT_EQ(folder["error"]["title"], "Не удалось проверить Java");
  EXPECT_TRUE(folder["error"]["message"].get<std::string>().starts_with("Ошибка запуска «")) << folder.dump();

  // The settings window may not call this command.
  EXPECT_EQ(invoke(host, "java_list", json::object(), "settings")["error"]["title"], "Неизвестный источник вызова");
  // A number where a path is expected fails the argument check with 400, so the call bypasses
  // invoke.
  auto rejected = host.invoke(R"({"cmd":"java_test","args":{"javaPath":17}})");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->status, 400);
}

}  // namespace
