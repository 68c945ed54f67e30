#pragma once
// The command table. Each area registers its commands here; a name that no area has
// registered yet is answered "Command … not found" like any unknown name.
#include "commands/dispatcher.h"

namespace vexa::commands {

void register_all_commands(Dispatcher& dispatcher);

void register_app_commands(Dispatcher& dispatcher);           // app_info, settings, logs
void register_window_commands(Dispatcher& dispatcher);        // window, theme, pickers
void register_profile_commands(Dispatcher& dispatcher);       // offline profiles
void register_catalog_commands(Dispatcher& dispatcher);       // catalogue and its repositories
void register_auth_commands(Dispatcher& dispatcher);          // accounts and the authentication route
void register_server_commands(Dispatcher& dispatcher);        // server status and news
void register_update_commands(Dispatcher& dispatcher);        // the launcher's own update
void register_java_commands(Dispatcher& dispatcher);          // Java runtimes of the machine
void register_diagnostics_commands(Dispatcher& dispatcher);   // the report for support
void register_pack_commands(Dispatcher& dispatcher);          // check, install and cancel a pack
void register_pack_content_commands(Dispatcher& dispatcher);  // add-ons, backups and folders of a pack
void register_play_commands(Dispatcher& dispatcher);          // Play and the latest crash report

}  // namespace vexa::commands
