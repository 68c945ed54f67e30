#pragma once
// The player's extra JVM arguments: how the launcher cuts them into words, and the check
// that every word can reach Java as an option.
#include <string>
#include <string_view>
#include <vector>

#include "error/user_error.h"

namespace vexa::storage {

// The player's extra JVM arguments cut into tokens the way a shell would read them:
// blanks separate, single and double quotes group, a backslash escapes a quote or a
// blank (and, inside double quotes, a backslash); any other backslash stays.
std::vector<std::string> split_jvm_args(std::string_view text);

// Every token must be an option ("-" and more), or the value that one of Java's options
// with a separate value takes ("--add-opens java.base/java.lang=ALL-UNNAMED"). Java
// would take any other word for the class to run, and no game would start.
Status check_jvm_options(std::string_view text);

}  // namespace vexa::storage
