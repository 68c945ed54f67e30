#include "commands/dialogs.h"

#include <future>
#include <memory>

namespace vexa::commands {

namespace {

// Opens a dialog through `open` and waits for its one answer; a dialog that ends
// without one gives `cancelled`.
template <class Answer, class Open>
Answer wait_for_answer(Open&& open, Answer cancelled) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  std::forward<Open>(open)([promise](Answer chosen) {
    try {
      promise->set_value(std::move(chosen));
    } catch (const std::future_error&) {  // a second answer is ignored
    }
  });
  promise.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return cancelled;
  }
}

}  // namespace

DialogAnswer ask_dialog(AppHandle& app, DialogRequest request) {
  return wait_for_answer<DialogAnswer>(
      [&](std::function<void(DialogAnswer)> answer) { app.open_dialog(std::move(request), std::move(answer)); },
      std::nullopt);
}

DialogAnswers ask_files_dialog(AppHandle& app, DialogRequest request) {
  return wait_for_answer<DialogAnswers>(
      [&](std::function<void(DialogAnswers)> answer) { app.open_files_dialog(std::move(request), std::move(answer)); },
      DialogAnswers{});
}

nlohmann::ordered_json path_or_null(const DialogAnswer& chosen) {
  if (!chosen) return nullptr;
  return chosen->string();
}

}  // namespace vexa::commands
