#include "platform/data_dir.h"

#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/private_dir.h"
#include "records/unicode_text.h"

namespace halvic {

namespace {

// True when the text is valid UTF-8 and holds something besides Unicode white space.
bool is_valid_text_not_blank(std::string_view text) { return is_valid_utf8(text) && !is_blank(text); }

// A path variable that names an absolute path; relative values are ignored, as the
// XDG base directory rules ask.
std::optional<std::filesystem::path> absolute_variable(const Environment& environment,
                                                       const std::string& name) {
    auto value = environment.get(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

}  // namespace

std::filesystem::path user_temp_dir(const Environment& environment) {
    if (auto runtime = absolute_variable(environment, "XDG_RUNTIME_DIR")) {
        if (is_private_dir(*runtime)) return *runtime;
    }
    std::filesystem::path base = absolute_variable(environment, "TMPDIR").value_or("/tmp");
    std::filesystem::path folder = base / ("halvic-" + std::to_string(geteuid()));
    // In a folder shared with others, one that was left open is not taken over.
    make_private_dir(folder, LooseFolder::refuse);
    return folder;
}

std::filesystem::path data_dir(const Environment& environment) {
    std::filesystem::path folder;
    if (auto local = environment.get("LOCALAPPDATA"); local && is_valid_text_not_blank(*local)) {
        folder = std::filesystem::path(*local) / "Halvic";
    } else if (auto data_home = absolute_variable(environment, "XDG_DATA_HOME")) {
        folder = *data_home / "Halvic";
    } else if (auto home = absolute_variable(environment, "HOME")) {
        folder = *home / ".local" / "share" / "Halvic";
    } else {
        std::filesystem::path temp = user_temp_dir(environment);
        folder = temp / "halvic-data";
        // A shared temporary folder that is not ours must not get our files inside it.
        if (!is_private_dir(temp)) return folder;
    }
    make_private_dir(folder);
    return folder;
}

std::optional<std::filesystem::path> usable_data_dir(const Environment& environment) {
    std::filesystem::path folder = data_dir(environment);
    if (!is_private_dir(folder)) return std::nullopt;
    return folder;
}

}  // namespace halvic
