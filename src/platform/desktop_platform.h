// What the desktop integration needs of the operating system beyond files: the running
// program's path, starting a program detached, asking the user, and ending the process.
// Production uses the real ones; tests hand in their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvic {

class DesktopPlatform {
public:
    virtual ~DesktopPlatform() = default;

    // The running program's file, or none when it cannot be found (or was deleted).
    virtual std::optional<std::filesystem::path> running_program() const = 0;
    // Starts the program with the arguments (not through a shell), in a session of its
    // own, without waiting for it. True when it was started.
    virtual bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
    // A message box: Yes/No when `yes_no`, else OK. True for Yes (always for OK).
    virtual bool confirm(std::string_view caption, std::string_view text, bool yes_no) = 0;
    // Ends the process at once with exit code 0.
    virtual void end_process() = 0;
};

// The dialog that `confirm` shows; without one every question is answered No.
using ConfirmDialog = std::function<bool(std::string_view caption, std::string_view text, bool yes_no)>;

// This machine: /proc/self/exe, posix_spawn, the given dialog, _Exit.
DesktopPlatform& system_desktop_platform(ConfirmDialog dialog = {});

}  // namespace halvic
