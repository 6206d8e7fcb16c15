// The desktop-integration steps that start-up runs before the window opens: removing
// leftovers of earlier installs and updates, the uninstall, and installing this program
// into the data folder with its registration. Every failure is silent; start-up goes on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_platform.h"
#include "platform/environment.h"

namespace halvic {

// What the steps work with: where the folders are, the operating system, the icon.
struct InstallContext {
    const Environment& environment;
    DesktopPlatform& platform;
    std::string_view icon_png;  // written beside the desktop entry
};

// The installed program's file names in the data folder.
inline constexpr std::string_view kInstalledName = "Halvic.exe";
inline constexpr std::string_view kInstallTempName = "Halvic.install.tmp.exe";
inline constexpr std::string_view kPreviousName = "Halvic.old.exe";

// Removes leftover program files of earlier installs and updates; errors are ignored.
void remove_leftovers(const InstallContext& context);

// Asks the user and, on yes, removes the registration and the data folder. The caller
// ends the process with exit code 0 whatever the answer.
void uninstall(const InstallContext& context);

// Installs or refreshes the per-user installation. True when this process has handed
// over to the installed copy and must end with exit code 0; false to go on here.
bool self_install(const std::vector<std::string>& arguments, const InstallContext& context);

// Writes the desktop entry, its icon and the URL handler for the program at the path.
void register_installation(const std::filesystem::path& program, const InstallContext& context);

// Where the running program leaves its previous file after an update: its own name with
// the extension "old.exe", beside it.
std::filesystem::path previous_program_path(const std::filesystem::path& program);

// True when the two paths, as text, have the same length and are equal with ASCII letters
// compared without regard to case.
bool same_program_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace halvic
