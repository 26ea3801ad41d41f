#pragma once

#include <string>
#include <vector>

#include "shell/core/application.h"

namespace horvant {

// Shows, unminimises and focuses window "main"; every failure is ignored.
void show_main_window(shell::Application& app);

// A close request only hides the window; a quit request ends the program as the status
// menu's "Beenden" does; other events are left to the shell.
void on_window_event(shell::Application& app, shell::Window& window, shell::WindowEvent& event);

// A later launch always brings the window forward, "--minimized" or not.
void on_second_instance(shell::Application& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace horvant
