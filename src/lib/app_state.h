#pragma once
// The shared state that the composition root builds once and every command receives
// (except the window, theme and picker commands). Copies share the same services.
#include "service_state/install_mode.h"
#include "service_state/launcher_service.h"

namespace vexa {

struct AppState {
  LauncherService service;
  InstallInfo install;
};

}  // namespace vexa
