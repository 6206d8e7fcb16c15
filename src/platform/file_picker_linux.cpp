#include "platform/file_picker.h"

#include <sys/stat.h>

#include "platform/process_spawn.h"

namespace halvic {

namespace {

// The dialog tools in the order they are tried, each with its arguments.
const std::vector<std::vector<std::string>>& dialog_commands() {
    static const std::vector<std::vector<std::string>> commands = {
        {"zenity", "--file-selection"},
        {"kdialog", "--getopenfilename"},
    };
    return commands;
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class DesktopFilePicker final : public FilePicker {
public:
    std::optional<std::string> pick_file() override {
        for (const auto& command : dialog_commands()) {
            std::optional<SpawnedOutput> ran = run_program(command);
            if (!ran) continue;  // not installed: the next tool
            // Any answer but success (1 is the cancel) ends the choice.
            if (ran->exit_code != 0) return std::nullopt;
            std::string path = std::move(ran->output);
            while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
            if (path.empty() || !is_regular_file(path)) return std::nullopt;
            return path;
        }
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<FilePicker> desktop_file_picker() { return std::make_shared<DesktopFilePicker>(); }

}  // namespace halvic
