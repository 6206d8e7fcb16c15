// A scratch folder standing in for the user's local data and configuration homes, so
// that the data folder and the token key of a test lie inside it.
#pragma once

#include <filesystem>

#include "platform/environment.h"
#include "scratch_folder.h"

namespace halvic::testing {

struct DataFolders {
    ScratchFolder scratch;
    MapEnvironment environment{{{"LOCALAPPDATA", (scratch / "local").string()},
                                {"XDG_CONFIG_HOME", (scratch / "config").string()}}};
    std::filesystem::path data() const { return scratch / "local" / "Halvic"; }
};

}  // namespace halvic::testing
