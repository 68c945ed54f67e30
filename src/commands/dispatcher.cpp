/*
 * Holds the command table as name and function pairs searched in order, and runs each found
 * command as its own executor task. A CommandCall is built on that task's thread. Whatever goes
 * wrong after a command is found reaches the page as a failure envelope: an escaped exception as
 * an internal error, and a thread that could not start as a lack of resources.
 */
#include "commands/dispatcher.h"

#include <cstdlib>

#include <fmt/format.h>

#include "log/logger.h"
#include "platform/thread.h"

namespace vexa {

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

Status require_main_window(std::string_view window_label) {
  if (window_label == "main") return {};
  return fail(ErrorCode::unknown, "Неизвестный источник вызова", "Команды разрешены только из главного окна лаунчера.");
}

Rejection CommandCall::missing_key(std::string_view key) const {
  return {fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command(),
                      command(), key)};
}

Rejection CommandCall::invalid_arg(std::string_view key, std::string_view description) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command(), description)};
}

const json::Value* CommandCall::find(std::string_view key) const {
  // Arguments that are not a JSON object, such as an array, make every key count as missing.
  if (!invocation_.args.is_object()) return nullptr;
  auto it = invocation_.args.find(key);
  return it == invocation_.args.end() ? nullptr : &*it;
}

Dispatcher::Dispatcher(TaskExecutor& executor, AppHandle& app, AppState state)
    : executor_(executor), app_(app), state_(std::move(state)) {}

void Dispatcher::add(std::string name, CommandFn fn) {
  // There is no duplicate check: a second command of the same name is stored but never found.
  commands_.emplace_back(std::move(name), std::make_shared<const CommandFn>(std::move(fn)));
}

void Dispatcher::replace(std::string_view name, CommandFn fn) {
  for (auto& [n, existing] : commands_) {
    if (n == name) {
      // Only the first entry of that name is replaced; a task already running keeps its own
      // reference to the old function.
      existing = std::make_shared<const CommandFn>(std::move(fn));
      return;
    }
  }
  std::abort();  // a programming error: nothing to replace
}

bool Dispatcher::has(std::string_view name) const { return find(name) != nullptr; }

std::shared_ptr<const CommandFn> Dispatcher::find(std::string_view name) const {
  // Byte for byte: a name differing in case or by a blank is another name.
  for (const auto& [n, fn] : commands_) {
    if (n == name) return fn;
  }
  return nullptr;
}

namespace {

void log_error(const AppState& state, std::string message) {
  // Without a logger the message is dropped.
  if (state.service.logger) state.service.logger->log_error("app", std::move(message));
}

// A command's work, with whatever escapes it turned into that command's error: an
// exception leaving a worker's task would end the whole process.
Reply run_command(const CommandFn& fn, const CommandCall& call, const AppState& state) {
  try {
    return fn(call);
  } catch (...) {
    log_error(state, fmt::format("Команда {} прервана исключением: {}", call.command(), platform::escaped_text()));
  }
  return ResultDto::failure(
      user_error(ErrorCode::unknown, "Внутренняя ошибка команды",
                 fmt::format("Команда «{}» прервана внутренней ошибкой. Повторите действие; если ошибка повторится, "
                             "сохраните отчёт диагностики в настройках.",
                             call.command())));
}

}  // namespace

bool Dispatcher::dispatch(Invocation invocation, Responder respond) const {
  auto fn = find(invocation.command);
  if (!fn) {
    respond(Rejection{command_not_found_text(invocation.command)});
    return false;
  }
  // Copied before the invocation is moved into the task, since the refusal message below still
  // needs the name.
  const std::string command = invocation.command;
  // Shared so that the responder survives the task being moved into spawn and stays callable on
  // the refusal path below.
  auto answer = std::make_shared<Responder>(std::move(respond));
  // The task keeps this dispatcher and its state by reference, so the dispatcher must outlive
  // every task it started.
  const bool started = executor_.spawn([fn, this, invocation = std::move(invocation), answer]() mutable {
    CommandCall call(std::move(invocation), app_, state_);
    (*answer)(run_command(*fn, call, state_));
  });
  if (!started) {
    log_error(state_, fmt::format("Не удалось запустить поток для команды {}", command));
    (*answer)(ResultDto::failure(
        user_error(ErrorCode::unknown, "Не удалось выполнить команду",
                   fmt::format("Системе не хватило ресурсов, чтобы запустить команду «{}». Закройте лишние программы и "
                               "повторите.",
                               command))));
  }
  // True even when no thread started: the command was recognised and has already been answered.
  return true;
}

}  // namespace vexa
