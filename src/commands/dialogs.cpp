#include "commands/dialogs.h"

#include <future>
#include <memory>

namespace vexa::commands {

DialogAnswer ask_dialog(AppHandle& app, DialogRequest request) {
  auto promise = std::make_shared<std::promise<DialogAnswer>>();
  auto answer = promise->get_future();
  app.open_dialog(std::move(request), [promise](DialogAnswer chosen) {
    try {
      promise->set_value(std::move(chosen));
    } catch (const std::future_error&) {  // a second answer is ignored
    }
  });
  promise.reset();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

nlohmann::ordered_json path_or_null(const DialogAnswer& chosen) {
  if (!chosen) return nullptr;
  return chosen->string();
}

}  // namespace vexa::commands
