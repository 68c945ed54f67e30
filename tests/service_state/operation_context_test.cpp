/*
 * Checks that progress sent through an operation context reaches the service's progress sink as an
 * event tagged with the pack key and the operation name. This holds both when it is sent directly
 * and when it goes through the callback a context hands out.
 */
#include "service_state/operation_context.h"

#include <vector>

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(OperationContext, ProgressCarriesTheOperation) {
  LauncherService service;
  service.sinks = std::make_shared<EventSinks>();
  std::vector<ProgressEvent> progress;
  service.sinks->progress.set([&progress](ProgressEvent e) { progress.push_back(std::move(e)); });

  InstallProgress report{ProgressStage::download, "Загрузка", 1, 2, 3, 4, 5};
  // The direct path copies the seven InstallProgress members into the event and marks it
  // cancellable.
  send_progress_event(init_operation_context(service, "o/p:pack", "play"), report);
  progress_callback(new_progress_context(service, "o/p:pack", "install"))->operator()(report);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], (ProgressEvent{"o/p:pack", "play", ProgressStage::download, "Загрузка", 1, 2, 3, 4, 5, true}));
  EXPECT_EQ(progress[1].operation, "install");

  service.sinks = std::make_shared<EventSinks>();                                    // nothing installed
  send_progress_event(init_operation_context(service, "o/p:pack", "play"), report);  // dropped quietly
}

}  // namespace
}  // namespace vexa
