/*
 * Decides whether a version file's rule lists apply on a platform with a set of enabled features,
 * and gathers argument texts. rules_allow runs every rule through rule_holds, which checks the
 * rule's os part with os_holds and its features part with features_hold. collect_arguments reads
 * each object entry's "rules" and passes them to rules_allow before taking its "value".
 */
#include "mc_version/rules.h"

#include <re2/re2.h>

#include <algorithm>

namespace vexa::mc_version {

namespace {

// The pattern is compiled again on every call. With error logging off, patterns that fail to
// compile produce no log output.
bool version_matches(const std::string& pattern, std::string_view system_version) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  // A pattern the engine cannot take must not hide a library that the file meant
  // for every version of the system.
  if (!re.ok()) return true;
  // This is a partial match, so the pattern "^10\." finds a match in "10.5".
  return RE2::PartialMatch(system_version, re);
}

bool os_holds(const LibraryRuleOs& os, const platform::Platform& platform) {
  // Name and arch are compared exactly, case included.
  if (os.name && *os.name != platform.rule_os_name) return false;
  if (os.arch && *os.arch != platform.rule_os_arch) return false;
  if (os.version && !version_matches(*os.version, platform.rule_os_version)) return false;
  return true;
}

// An empty map holds. The map {"x": true} fails when "x" is not enabled, and {"x": false} holds in
// that case.
bool features_hold(const std::map<std::string, bool>& features, const std::vector<std::string>& enabled) {
  return std::all_of(features.begin(), features.end(), [&](const auto& entry) {
    const bool on = std::find(enabled.begin(), enabled.end(), entry.first) != enabled.end();
    return on == entry.second;
  });
}

bool rule_holds(const LibraryRule& rule, const std::vector<std::string>& enabled, const platform::Platform& platform) {
  if (rule.os && !os_holds(*rule.os, platform)) return false;
  if (rule.features && !features_hold(*rule.features, enabled)) return false;
  return true;
}

// Elements of a list that are not strings are skipped; a value of any other kind adds nothing.
void append_value(const json::Value& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (element.is_string()) out.push_back(element.get<std::string>());
  }
}

}  // namespace

bool rules_allow(const std::vector<LibraryRule>& rules, const std::vector<std::string>& enabled_features,
                 const platform::Platform& platform) {
  if (rules.empty()) return true;
  bool allowed = false;
  // There is no break, so a later matching rule overrides an earlier one. For [allow, disallow
  // with os "osx"], the result is false on osx and true elsewhere.
  for (const auto& rule : rules)
    if (rule_holds(rule, enabled_features, platform)) allowed = rule.action == "allow";
  return allowed;
}

std::vector<std::string> collect_arguments(const std::vector<json::Value>& entries,
                                           const std::vector<std::string>& enabled_features,
                                           const platform::Platform& platform) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (entry.is_string()) {
      out.push_back(entry.get<std::string>());
      continue;
    }
    // Numbers, lists and other non-object entries are dropped.
    if (!entry.is_object()) continue;
    if (auto rules_it = entry.find("rules"); rules_it != entry.end()) {
      // Rules that do not read are ignored rather than hiding the argument.
      auto rules = json::read<std::vector<LibraryRule>>(*rules_it);
      // An entry whose rules fail to read keeps its value.
      if (rules && !rules_allow(*rules, enabled_features, platform)) continue;
    }
    if (auto value = entry.find("value"); value != entry.end()) append_value(*value, out);
  }
  return out;
}

}  // namespace vexa::mc_version
