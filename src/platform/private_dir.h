// Folders that only this user may enter: the data folder, the token key folder and the
// per-user temporary folder. Anyone else's folder, a symbolic link or a folder that others
// can read or write is never taken, so nobody can read our files or swap them under us.
#pragma once

#include <filesystem>

namespace halvic {

// Creates the folder and every missing parent (new ones mode 0700), then checks it.
// True when the folder is now a private folder of ours (see is_private_dir).
bool make_private_dir(const std::filesystem::path& folder);

// As make_private_dir, then opens the checked folder itself (no second look-up by name):
// a descriptor for use with openat and friends, or -1. The caller closes it.
int open_private_dir(const std::filesystem::path& folder);

// Opens a folder that already exists, creating nothing, if it is a private folder of
// ours: a descriptor or -1. The caller closes it.
int open_existing_private_dir(const std::filesystem::path& folder);

// True when the path names a real directory (not a symbolic link) owned by the
// effective user whose mode has no group or other bits.
bool is_private_dir(const std::filesystem::path& folder);

}  // namespace halvic
