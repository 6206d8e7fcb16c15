#include "platform/install.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/data_dir.h"
#include "platform/desktop_entry.h"
#include "platform/install_lock.h"
#include "platform/token_protection.h"
#include "records/ascii_case.h"

namespace halvic {

namespace {

constexpr std::string_view kUninstallCaption = "Halvic deinstallieren";
constexpr std::string_view kUninstallQuestion = "Möchtest du Halvic von diesem Computer entfernen?";
constexpr std::string_view kUninstalledCaption = "Halvic";
constexpr std::string_view kUninstalledText = "Halvic wurde vollständig entfernt.";

void remove_quietly(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
}

}  // namespace

std::filesystem::path previous_program_path(const std::filesystem::path& program) {
    std::filesystem::path old = program;
    // replace_extension adds the missing dot, so Halvic.exe becomes Halvic.old.exe, the same name
    // as kPreviousName.
    old.replace_extension("old.exe");
    return old;
}

bool same_program_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return equals_ignoring_ascii_case(a.native(), b.native());
}

void remove_leftovers(const InstallContext& context) {
    const auto usable = usable_data_dir(context.environment);
    if (!usable) return;
    const std::filesystem::path& folder = *usable;
    // Another copy that is installing right now owns these files until it is done.
    FolderLock lock(folder, kInstallLockName, FolderLock::Mode::TryOnce);
    if (!lock.held()) return;
    remove_quietly(folder / kPreviousName);
    remove_quietly(folder / kInstallTempName);
    if (auto running = context.platform.running_program()) remove_quietly(previous_program_path(*running));
}

void register_installation(const std::filesystem::path& program, const InstallContext& context) {
    DesktopEntryValues values;
    values.program = program;
    values.data_folder = data_dir(context.environment);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(program, error);
    if (!error) values.program_size = size;
    register_desktop(values, context.icon_png, context.environment);
}

bool self_install(const std::vector<std::string>& arguments, const InstallContext& context) {
    const auto running = context.platform.running_program();
    if (!running) return false;
    // A data folder that is not ours gets no program copy.
    const auto usable = usable_data_dir(context.environment);
    if (!usable) return false;
    const std::filesystem::path& folder = *usable;
    const std::filesystem::path target = folder / kInstalledName;
    if (same_program_path(*running, target)) {
        register_installation(*running, context);
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;

    FolderLock lock(folder, kInstallLockName, FolderLock::Mode::Wait);
    if (!lock.held()) return false;

    const std::filesystem::path temporary = folder / kInstallTempName;
    const std::filesystem::path previous = folder / kPreviousName;
    std::filesystem::copy_file(*running, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (error || ::chmod(temporary.c_str(), 0755) != 0) {
        remove_quietly(temporary);
        return false;
    }
    bool moved_aside = false;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        remove_quietly(previous);
        std::filesystem::rename(target, previous, error);
        moved_aside = !error;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        remove_quietly(temporary);
        // The next start removes the previous file: put it back so that it is not the
        // only copy that goes.
        if (moved_aside) std::filesystem::rename(previous, target, error);
        return false;
    }
    register_installation(target, context);

    std::vector<std::string> handed_over{"--installed"};
    if (!arguments.empty()) handed_over.insert(handed_over.end(), arguments.begin() + 1, arguments.end());
    return context.platform.start_detached(target, handed_over);
}

void uninstall(const InstallContext& context) {
    if (!context.platform.confirm(kUninstallCaption, kUninstallQuestion, true)) return;
    unregister_desktop(context.environment);
    // Only a folder of ours is removed; a link or someone else's folder in its place is
    // left alone.
    if (const auto folder = usable_data_dir(context.environment)) {
        std::error_code error;
        std::filesystem::remove_all(*folder, error);
    }
    // The key that protected the stored session tokens goes too; it protects nothing
    // once the preferences are gone.
    if (const auto key_folder = default_token_key_folder(context.environment)) remove_token_key_folder(*key_folder);
    context.platform.confirm(kUninstalledCaption, kUninstalledText, false);
}

}  // namespace halvic
