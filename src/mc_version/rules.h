#pragma once
// Which libraries and arguments of a version file apply on a platform, and the
// argument lists turned into command-line texts.
#include <string>
#include <vector>

#include "json/strict.h"
#include "mc_version/version_file.h"
#include "platform/platform.h"

namespace vexa::mc_version {

// An empty list allows. Otherwise the action of the last rule whose conditions all hold
// on `platform` decides ("allow" allows, any other text refuses); no such rule refuses.
// A rule's "os" holds when its name equals the platform's rule name, its arch the
// platform's rule arch, and its version pattern finds a match in the platform's rule
// version (a pattern that does not compile counts as matching); its "features" hold when
// each named feature is enabled exactly when the map says true.
bool rules_allow(const std::vector<LibraryRule>& rules, const std::vector<std::string>& enabled_features,
                 const platform::Platform& platform);

// The texts of an argument list, in entry order: strings as they stand; an object's
// "value" (a string, or the strings of a list) when it has no "rules", when its "rules"
// do not read as rules, or when they allow it; nothing for anything else. Placeholders
// are left for the command line to fill.
std::vector<std::string> collect_arguments(const std::vector<json::Value>& entries,
                                           const std::vector<std::string>& enabled_features,
                                           const platform::Platform& platform);

}  // namespace vexa::mc_version
