// The program's registration with the freedesktop desktop: its desktop entry (with the
// "halvic" URL handler and an uninstall action) in the applications folder and on the
// desktop, its icon, and the URL handler's default in mimeapps.list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace halvic {

// The folders the registration uses, worked out from HOME and the XDG variables
// (absolute values only). None when there is no home to put them in.
struct DesktopFolders {
    std::filesystem::path applications;  // $XDG_DATA_HOME/applications
    std::filesystem::path icons;         // $XDG_DATA_HOME/icons/hicolor/256x256/apps
    std::filesystem::path mimeapps;      // $XDG_CONFIG_HOME/mimeapps.list
    std::optional<std::filesystem::path> desktop;  // only when the folder exists
};
std::optional<DesktopFolders> desktop_folders(const Environment& environment);

// The values of the entry: what the program's uninstall entry would carry elsewhere.
struct DesktopEntryValues {
    std::filesystem::path program;
    std::filesystem::path data_folder;
    std::filesystem::path icon;
    std::optional<std::uintmax_t> program_size;  // bytes
};

// The entry's text; none when a path cannot be written into it (not UTF-8, or holding
// control characters).
std::optional<std::string> desktop_entry_text(const DesktopEntryValues& values);

// One argument of an Exec line, with the string escapes applied: quoted only when it
// holds a character that the Exec key reserves; none when it cannot be written.
std::optional<std::string> desktop_exec_argument(std::string_view argument);
// The program part of an Exec line for the program at this path.
std::optional<std::string> desktop_exec_program(std::string_view program);

// mimeapps.list with the URL handler set to our entry in [Default Applications] (or, when
// `set` is false, with our setting taken out), every other line kept as it was.
std::string merge_url_handler(std::string_view mimeapps, bool set);

// Writes the icon, the entry in both places (the desktop copy mode 0755) and the handler.
// Errors are ignored; each step that fails is skipped.
void register_desktop(const DesktopEntryValues& values, std::string_view icon_png, const Environment& environment);
// Removes what register_desktop wrote; errors are ignored.
void unregister_desktop(const Environment& environment);

inline constexpr std::string_view kDesktopEntryName = "halvic.desktop";

}  // namespace halvic
