/*
 * Fills the dispatcher with every area's commands in this fixed order; because lookup returns the
 * first name added, an area registered earlier wins any name clash.
 */
#include "commands/commands.h"

namespace vexa::commands {

void register_all_commands(Dispatcher& dispatcher) {
  register_app_commands(dispatcher);
  register_window_commands(dispatcher);
  register_profile_commands(dispatcher);
  register_catalog_commands(dispatcher);
  register_auth_commands(dispatcher);
  register_server_commands(dispatcher);
  register_update_commands(dispatcher);
  register_java_commands(dispatcher);
  register_diagnostics_commands(dispatcher);
  register_pack_commands(dispatcher);
  register_pack_content_commands(dispatcher);
  register_play_commands(dispatcher);
}

}  // namespace vexa::commands
