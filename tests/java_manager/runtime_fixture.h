#pragma once
// A small real Java runtime for the installation tests: a jlink image of the machine's
// JDK (java.base only, about 35 MB), made once and kept under the build folder so that
// later runs do not call jlink again, with a tar.gz of it under one top folder as
// Adoptium packs its archives.
#include <filesystem>
#include <string>

namespace vexa::test {

struct JavaRuntimeFixture {
  std::filesystem::path image;    // the runtime's home: bin/java, lib/...
  std::filesystem::path archive;  // tar.gz with the image under "jdk-17-jre/"
  std::string version;            // what its `java -version` names, e.g. 17.0.15
};

// Makes the fixture on first use (aborting the test run when jlink fails).
const JavaRuntimeFixture& java_runtime_fixture();

}  // namespace vexa::test
