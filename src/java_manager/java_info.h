#pragma once
// One Java runtime as every other part and the page see it, and the probe that tells
// which Java an executable is by running it with "-version".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error/cancel.h"
#include "error/user_error.h"

namespace vexa::java {

struct JavaInfoView {
  std::string path;     // absolute, lexically normalised; invalid UTF-8 replaced
  std::string version;  // as the runtime printed it: "17.0.9", "1.8.0_392"
  std::uint32_t major_version = 0;
  bool managed = false;  // lies in the launcher's own "runtimes" folder

  bool operator==(const JavaInfoView&) const = default;
};

// {"path","version","majorVersion","managed"} in this order.
nlohmann::ordered_json to_json(const JavaInfoView& info);

// 8 for a text that begins with "1.8" (untrimmed); otherwise the leading digits of the
// trimmed text, when there are some and they fit 32 bits. So "1.7.0_80" gives 1: only
// the "1.8" form is read as the old numbering.
std::optional<std::uint32_t> parse_java_major(std::string_view text);

// The version text of `java -version` output (standard output, a line feed, standard
// error): the first `version "…"`, or none.
std::optional<std::string> find_version_text(std::string_view output);

// A probe never waits longer than this: a hanging candidate is killed and fails.
inline constexpr std::chrono::seconds kProbeTimeout{10};

// Runs `path` (made absolute and normalised) with "-version" and reads its version;
// `managed` is false in the answer. Fails with code "java": nothing at the path; the
// program cannot be started (a folder, no execute right: the cause said, with what to
// do) or did not end in time; no version in its output; a version without a major. A
// set token kills the program and answers "cancelled".
Result<JavaInfoView> probe_java(const std::filesystem::path& path, const CancelToken& token = CancelToken(),
                                std::chrono::nanoseconds timeout = kProbeTimeout);

}  // namespace vexa::java
