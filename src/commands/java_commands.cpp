/*
 * Registers the two Java commands. java_list loads the settings and answers an array of what
 * find_java_installations returns for their install folder, in that order. java_test probes the
 * one path it is given and answers its description, or the probe's error.
 */
#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "java_manager/discovery.h"
#include "java_manager/java_info.h"
#include "storage/settings.h"

namespace vexa::commands {

void register_java_commands(Dispatcher& d) {
  d.add("java_list", [](const CommandCall& c) -> Reply {
    return c.guarded([&] {
      const auto settings = storage::load_settings(*c.state().service.settings);
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& info : java::find_java_installations(std::filesystem::path(settings.install_dir)))
        list.push_back(java::to_json(info));
      return ResultDto::success(std::move(list));
    });
  });
  d.add("java_test", [](const CommandCall& c) -> Reply {
    auto java_path = c.required<std::string>("javaPath");
    // A missing or ill-typed javaPath answers before the guard, so no probe runs.
    if (!java_path) return java_path.error();
    return c.guarded([&] {
      // The path exactly as sent: a chosen file name may begin or end with blanks.
      return into_result_dto(java::probe_java(std::filesystem::path(*java_path)),
                             [](const java::JavaInfoView& info) { return java::to_json(info); });
    });
  });
}

}  // namespace vexa::commands
