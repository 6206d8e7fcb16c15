// Folders that only this user may enter: the data folder, the token key folder and the
// per-user temporary folder. Anyone else's folder, a symbolic link or anything but a
// directory is never taken, so nobody can plant our files or swap them under us. A real
// folder of ours that others may enter is made private (mode 0700) and taken.
#pragma once

#include <filesystem>

namespace halvic {

// What happens to an existing folder of ours whose mode has group or other bits.
enum class LooseFolder {
    make_private,  // its mode becomes 0700 and it is taken
    refuse,        // it is left as it is and not taken
};

// Creates the folder and every missing parent (new ones mode 0700), then checks it.
// True when the folder is now a private folder of ours (see is_private_dir).
bool make_private_dir(const std::filesystem::path& folder, LooseFolder loose = LooseFolder::make_private);

// As make_private_dir, then opens the checked folder itself (no second look-up by name):
// a descriptor for use with openat and friends, or -1. The caller closes it.
int open_private_dir(const std::filesystem::path& folder);

// Opens a folder that already exists, creating nothing, if it is a folder of ours (made
// private when others may enter it): a descriptor or -1. The caller closes it.
int open_existing_private_dir(const std::filesystem::path& folder);

// True when the path names a real directory (not a symbolic link) owned by the
// effective user whose mode has no group or other bits. Only looks; changes nothing.
bool is_private_dir(const std::filesystem::path& folder);

}  // namespace halvic
