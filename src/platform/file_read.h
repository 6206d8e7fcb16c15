// Reading a whole local file with an upper bound, for the files the client keeps in its
// data folder (preferences, workspace cache, cached images).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace halvic {

// The whole content of a regular file (a symbolic link is not followed), or none when
// it is missing, unreadable, not a regular file or longer than max_bytes. Whatever else
// sits under the name (a FIFO, a device) is refused at once, never waited on.
std::optional<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

// As read_file_capped, for a name inside the folder open as folder_fd.
std::optional<std::string> read_file_capped_at(int folder_fd, const std::string& name, std::size_t max_bytes);

}  // namespace halvic
