// Where the client keeps its own files (preferences, workspace cache, images, program
// copies), and the per-user temporary folder.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/environment.h"

namespace halvic {

// The data folder, worked out afresh and created (mode 0700) when missing; an existing
// folder of ours that others may enter is made private (0700):
// - LOCALAPPDATA joined with "Halvic" when that variable is set, valid UTF-8 and not
//   blank; its value is used untrimmed;
// - else $XDG_DATA_HOME (absolute only) or $HOME/.local/share, joined with "Halvic";
// - else, with no home at all, "halvic-data" in the per-user temporary folder.
// Never fails: when the folder cannot be created, or exists but is not a folder of ours
// (another user's, a symbolic link, not a directory), the path is returned anyway and
// nothing is created inside it.
std::filesystem::path data_dir(const Environment& environment = Environment::process());

// The data folder when it is a private folder of ours; none otherwise, and the client
// then keeps no local files (nothing is read from or written to that path).
std::optional<std::filesystem::path> usable_data_dir(const Environment& environment = Environment::process());

// The per-user temporary folder: $XDG_RUNTIME_DIR when it is an absolute path to a
// private folder of ours; else a folder "halvic-<uid>" (mode 0700, created when missing)
// in $TMPDIR (absolute only) or /tmp. Never a name that other users share. Never fails:
// when the folder cannot be made private, the path is returned anyway.
std::filesystem::path user_temp_dir(const Environment& environment = Environment::process());

}  // namespace halvic
