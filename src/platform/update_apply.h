// Putting a verified update in the running program's place and starting it.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/desktop_platform.h"
#include "records/result.h"

namespace halvic {

inline constexpr std::string_view kNoProgramPathText = "Pfad nicht ermittelbar.";
inline constexpr std::string_view kCannotMoveRunningText = "Laufende Programmdatei konnte nicht verschoben werden.";
inline constexpr std::string_view kRestartFailedText = "Neustart fehlgeschlagen.";

// Moves the running program aside (its name with the extension "old.exe"), puts the new
// program in its place, starts it with "--updated" and ends the process. Returns only on
// failure, with the error text; the running program's file is then back where it was.
// (A platform whose end_process returns, as in tests, makes it return success.)
Result<void> apply_update(const std::filesystem::path& new_program, DesktopPlatform& platform);

}  // namespace halvic
