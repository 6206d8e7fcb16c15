// Where the client keeps its own files (preferences, workspace cache, images, program
// copies), and the per-user temporary folder.
#pragma once

#include <filesystem>

#include "platform/environment.h"

namespace halvic {

// The data folder, worked out afresh and created (mode 0700) when missing:
// - LOCALAPPDATA joined with "Halvic" when that variable is set, valid UTF-8 and not
//   blank; its value is used untrimmed;
// - else $XDG_DATA_HOME (absolute only) or $HOME/.local/share, joined with "Halvic";
// - else, with no home at all, "halvic-data" in the per-user temporary folder.
// Never fails: when the folder cannot be created, or exists but is not a private folder
// of ours, the path is returned anyway and nothing is created inside it.
std::filesystem::path data_dir(const Environment& environment = Environment::process());

// The per-user temporary folder: $XDG_RUNTIME_DIR when it is an absolute path to a
// private folder of ours; else a folder "halvic-<uid>" (mode 0700, created when missing)
// in $TMPDIR (absolute only) or /tmp. Never a name that other users share. Never fails:
// when the folder cannot be made private, the path is returned anyway.
std::filesystem::path user_temp_dir(const Environment& environment = Environment::process());

}  // namespace halvic
