#pragma once
// Sets (or, with a null value, removes) an environment variable for one scope and puts
// the old value back afterwards. Only for single-threaded stretches of a test.
#include <cstdlib>
#include <optional>
#include <string>

namespace vexa::test {

class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(name_, value);
  }
  ~EnvVar() { set(name_, old_ ? old_->c_str() : nullptr); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  static void set(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vexa::test
