// The desktop-integration steps that start-up runs before the window opens: removing
// leftovers of earlier installs and updates, the uninstall, and installing this program
// into the data folder. Every failure is silent; start-up goes on.
#pragma once

#include <string>
#include <vector>

namespace halvic {

// Removes leftover program files of earlier installs and updates; errors are ignored.
void remove_leftovers();

// Asks the user and, on yes, removes the installation. The caller ends the process
// with exit code 0 whatever the answer.
void uninstall();

// Installs or refreshes the per-user installation. True when this process has handed
// over to the installed copy and must end with exit code 0; false to go on here.
bool self_install(const std::vector<std::string>& arguments);

}  // namespace halvic
