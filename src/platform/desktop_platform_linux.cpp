/*
 * Implements the desktop integration's system calls for Linux behind one process-wide object.
 * Apart from the dialog it was built with, that object holds no state, so its methods can be
 * called in any order.
 */
#include "platform/desktop_platform.h"

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

extern char** environ;

namespace halvic {

namespace {

class LinuxDesktopPlatform final : public DesktopPlatform {
public:
    explicit LinuxDesktopPlatform(ConfirmDialog dialog) : dialog_(std::move(dialog)) {}

    std::optional<std::filesystem::path> running_program() const override {
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || target.empty()) return std::nullopt;
        // The kernel marks a program file that was removed or replaced.
        constexpr std::string_view deleted = " (deleted)";
        if (target.native().ends_with(deleted)) return std::nullopt;
        return target;
    }

    bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::vector<std::string> owned;
        owned.reserve(arguments.size() + 1);
        owned.push_back(program.string());
        owned.insert(owned.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of owned, so they are taken only once it is complete;
        // growing it later could move the strings.
        for (std::string& argument : owned) argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) != 0) return false;
        // Its own session: the new program outlives this one and its terminal.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t child = 0;
        // posix_spawn returns the error number itself instead of setting errno, and does not
        // search PATH, so program must be a usable path.
        const int result = posix_spawn(&child, owned.front().c_str(), nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        return result == 0;
    }

    bool confirm(std::string_view caption, std::string_view text, bool yes_no) override {
        // With no dialog, a Yes/No question gives false and an OK message gives true.
        if (!dialog_) return !yes_no;
        return dialog_(caption, text, yes_no);
    }

    // _Exit runs no destructors or atexit handlers, so anything that must be saved has to be saved
    // before this call.
    [[noreturn]] void end_process() override { std::_Exit(0); }

private:
    ConfirmDialog dialog_;
};

}  // namespace

DesktopPlatform& system_desktop_platform(ConfirmDialog dialog) {
    // Built on the first call only; a dialog passed on a later call is not used.
    static LinuxDesktopPlatform platform(std::move(dialog));
    return platform;
}

}  // namespace halvic
