// Reading a whole local file with an upper bound, for the files the client keeps in its
// data folder (preferences, workspace cache, cached images).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace halvic {

// The whole content of a regular file (a symbolic link is not followed), or none when
// it is missing, unreadable, not a regular file or longer than max_bytes.
std::optional<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace halvic
