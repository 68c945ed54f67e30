#pragma once
// The client-side processors of a modern Forge or NeoForge install profile: Java
// programs, named by maven coordinates, that turn the vanilla client jar and the
// installer's data files into what the loader's version needs. Each runs as a separate
// process on the chosen Java, one at a time, unless its outputs are already intact.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error/user_error.h"
#include "minecraft_installer/install_profile.h"
#include "minecraft_installer/services.h"

namespace vexa::installer {

using ProcessorVariables = std::map<std::string, std::string>;

// What run_install_processors works with, besides the profile's "data" and "processors".
struct ProcessorContext {
  std::filesystem::path shared;
  std::string minecraft;                       // the Minecraft version whose client jar is used
  std::filesystem::path installer;             // the installer jar
  std::filesystem::path java;                  // the Java executable that runs the processors
  std::string display_name;                    // "Forge 47.2.0"
  std::string repository_base;                 // the loader's maven repository
  std::map<std::string, std::string> digests;  // library path -> SHA-1, from the profile's libraries
  // "/data/client.lzma" -> the copy in the work folder.
  std::map<std::string, std::filesystem::path> data_files;
};

// SIDE, MINECRAFT_JAR, ROOT, MINECRAFT_VERSION, LIBRARY_DIR, INSTALLER, then each data
// entry with a client value (the copied data file it names, else the value resolved).
Result<ProcessorVariables> processor_variables(const std::map<std::string, InstallProfileDataEntry>& data,
                                               const ProcessorContext& context);

struct ProcessorOutput {
  std::filesystem::path path;
  std::string expected;  // the expected SHA-1 when it is 40 hex digits, else any text
};

// The processor's outputs with their expected values substituted. Every output must be a
// file inside the shared folder (no link leading out); anything else is refused before
// the processor runs.
Result<std::vector<ProcessorOutput>> processor_outputs(const InstallProfileProcessor& processor,
                                                       const ProcessorVariables& variables,
                                                       const std::filesystem::path& shared);

// True when the processor has outputs and each is a non-empty file whose SHA-1 equals its
// expected value (an output ending in ".tsrg", or with an expected value that is no
// digest, only needs to be there). Hashing cut short counts as a mismatch.
bool processor_outputs_intact(const std::vector<ProcessorOutput>& outputs, const CancelToken& token);

// The "Main-Class" of the jar's manifest (continuation lines joined).
Result<std::string> read_main_class(const std::filesystem::path& jar);

// The last `count` lines of a failed processor's output: its error output, a line feed,
// then its standard output.
std::string output_tail(const std::vector<std::string>& err_lines, const std::vector<std::string>& out_lines,
                        std::size_t count = 12);

// Runs the client's processors in order, each announced with "Сборка {display_name}
// ({k}/{n})". A processor's output goes to the log line by line; one that outlives the
// services' processor time-out is killed, and cancellation kills it at once.
Status run_install_processors(const std::map<std::string, InstallProfileDataEntry>& data,
                              const std::vector<InstallProfileProcessor>& processors, const ProcessorContext& context,
                              const InstallServices& services);

}  // namespace vexa::installer
