// Whole-file writes: a reader, a crash or a second copy of the program sees either the
// old file or the complete new one, never a mixture or a partial file.
#pragma once

#include <filesystem>
#include <string_view>

namespace halvic {

// Writes the bytes to a new temporary file beside the target ("prefs_v5.json" is written
// as "prefs_v5.tmp", or a unique name when another writer holds that one), mode 0600,
// syncs it and renames it over the target. On any failure the temporary file is removed
// and the target is left as it was. True when the new content is in place.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace halvic
