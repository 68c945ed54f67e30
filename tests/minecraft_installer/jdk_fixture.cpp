/*
 * Builds test jars with the machine's JDK and caches each one under a key derived from its
 * content. make_jar writes the entries into a staging folder and packs them with the jar tool.
 * processor_jar compiles Processor.java with javac once per process and keeps the jar's bytes in a
 * static.
 */
#include "minecraft_installer/jdk_fixture.h"

#include "hash/digest.h"
#include "support/files.h"

namespace vexa::installer::fixture {

namespace fs = std::filesystem;

fs::path make_jar(const std::map<std::string, std::string>& entries, const std::optional<std::string>& main_class) {
  // The key holds the main class plus each entry's name and the SHA-256 of its body, and std::map
  // gives a fixed entry order, so equal content always maps to the same cached jar.
  std::string key = "jar1\n" + main_class.value_or("") + "\n";
  for (const auto& [name, body] : entries) key += name + "\n" + hash::sha256_hex(body) + "\n";
  return test::cached_jar(key, [&](const fs::path& work, const fs::path& out) {
    const fs::path stage = work / "stage";
    fs::create_directories(stage);
    for (const auto& [name, body] : entries) test::write_file(stage / name, body);
    std::vector<std::string> args{"--create", "--file", out.string()};
    if (main_class) args.insert(args.end(), {"--main-class", *main_class});
    args.insert(args.end(), {"-C", stage.string(), "."});
    test::run_jdk_tool(jdk()->jar, args);
  });
}

const std::string& processor_jar() {
  static const std::string bytes = [] {
    const fs::path source = fs::path(VEXA_INSTALLER_TESTS_DIR) / "fixtures" / "Processor.java";
    const std::string text = test::read_file(source);
    // The whole source text is part of the key, so editing Processor.java leads to a newly built
    // jar.
    const fs::path jar = test::cached_jar("processor1\n" + text, [&](const fs::path& work, const fs::path& out) {
      fs::create_directories(work / "classes");
      test::run_jdk_tool(jdk()->javac, {"-d", (work / "classes").string(), source.string()});
      test::run_jdk_tool(jdk()->jar, {"--create", "--file", out.string(), "--main-class", "Processor", "-C",
                                      (work / "classes").string(), "."});
    });
    return test::read_file(jar);
  }();
  return bytes;
}

}  // namespace vexa::installer::fixture
