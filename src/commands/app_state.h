#pragma once
// The shared state that the composition root builds once and every command receives
// (except the window, theme and picker commands). Copies share the same services.
#include <memory>

#include "launcher_updater/updater.h"
#include "service_state/launcher_service.h"

namespace vexa {

struct AppState {
  LauncherService service;
  // The self-updater's state, shared by every command and the start-up task.
  std::shared_ptr<launcher_updater::UpdaterState> updater;
};

}  // namespace vexa
