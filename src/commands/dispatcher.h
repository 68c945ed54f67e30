#pragma once
// The one entry of the page into the native side. An invocation names a command,
// carries its JSON arguments and the label of the calling window; the dispatcher
// finds the command and runs it as a task of its own, so that no command waits for
// another. The page gets back the envelope's JSON text, or a plain rejection text
// when the command is unknown or an argument cannot be read.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_state.h"
#include "commands/executor.h"
#include "commands/result_dto.h"
#include "commands/window.h"
#include "error/user_error.h"
#include "json/strict.h"

namespace vexa {

struct Invocation {
  std::string command;
  json::Value args = json::Value::object();
  std::string window_label;
};

// What a rejected call carries: a plain text, not an envelope.
struct Rejection {
  std::string text;
};

// The answer handed to the page.
struct Reply {
  bool rejected = false;
  std::string text;  // the envelope's JSON text, or the rejection text

  Reply(const ResultDto& dto) : text(dto.to_json()) {}             // NOLINT: implicit on purpose
  Reply(Rejection r) : rejected(true), text(std::move(r.text)) {}  // NOLINT
};

using Responder = std::function<void(Reply)>;

// "Command {command} not found".
std::string command_not_found_text(std::string_view command);

// The caller guard: success only for the window labelled exactly "main".
Status require_main_window(std::string_view window_label);

// One running command: its invocation and what it may reach.
class CommandCall {
 public:
  CommandCall(Invocation invocation, AppHandle& app, const AppState& state)
      : invocation_(std::move(invocation)), app_(app), state_(state) {}

  const std::string& command() const { return invocation_.command; }
  const std::string& window_label() const { return invocation_.window_label; }
  AppHandle& app() const { return app_; }
  const AppState& state() const { return state_; }
  // The calling window, when the host knows it.
  std::shared_ptr<Window> window() const { return app_.window(invocation_.window_label); }

  // A required key: missing, or not readable as T, rejects the call.
  template <class T>
  std::expected<T, Rejection> required(std::string_view key) const {
    const auto* value = find(key);
    if (!value) return std::unexpected(missing_key(key));
    auto read = json::read<T>(*value);
    if (!read) return std::unexpected(invalid_arg(key, read.error().text()));
    return std::move(*read);
  }

  // An optional key: absent or JSON null mean "not given".
  template <class T>
  std::expected<std::optional<T>, Rejection> optional(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto read = json::read<T>(*value);
    if (!read) return std::unexpected(invalid_arg(key, read.error().text()));
    return std::optional<T>(std::move(*read));
  }

  // Runs the caller guard, then `work` (which answers a ResultDto), and wraps the
  // guard's refusal in the failure envelope.
  template <class Work>
  Reply guarded(Work&& work) const {
    if (auto ok = require_main_window(window_label()); !ok) return ResultDto::failure(ok.error());
    return std::forward<Work>(work)();
  }

  Rejection missing_key(std::string_view key) const;
  Rejection invalid_arg(std::string_view key, std::string_view description) const;

 private:
  const json::Value* find(std::string_view key) const;

  Invocation invocation_;
  AppHandle& app_;
  const AppState& state_;
};

using CommandFn = std::function<Reply(const CommandCall&)>;

class Dispatcher {
 public:
  Dispatcher(TaskExecutor& executor, AppHandle& app, AppState state);

  // Adds a command; names are matched byte for byte in the order they were added.
  void add(std::string name, CommandFn fn);
  // Puts `fn` in place of the command added under `name`, which must exist (the test
  // host's own forms of commands that would reach past its fake network).
  void replace(std::string_view name, CommandFn fn);
  bool has(std::string_view name) const;

  // Starts the command as a task and returns at once; `respond` is called exactly once
  // with the answer (on the task's thread), or with the not-found rejection at once
  // (on the caller's thread) when no command has the name. True when recognised.
  bool dispatch(Invocation invocation, Responder respond) const;

  const AppState& state() const { return state_; }

 private:
  std::shared_ptr<const CommandFn> find(std::string_view name) const;

  TaskExecutor& executor_;
  AppHandle& app_;
  AppState state_;
  std::vector<std::pair<std::string, std::shared_ptr<const CommandFn>>> commands_;
};

}  // namespace vexa
