// The disk cache of downloaded images: folder "images" in the data folder, one file per
// image URL, named by the lower-case hex SHA-256 of the URL plus ".img", holding the
// downloaded bytes unchanged. Entries are never pruned. Nothing is read, written or
// removed unless the data folder and "images" are private folders of ours.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace halvic {

// The largest image body the client downloads or reads back from the cache (15 MiB).
inline constexpr std::size_t kMaxImageBytes = 15 * 1024 * 1024;

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The cache file for the URL (exactly as given); creates the "images" folder when
// missing (an error is ignored).
std::filesystem::path image_cache_path(std::string_view url, const Environment& environment = Environment::process());

// The cached bytes, or none when there is no usable file (missing, unreadable, empty or
// above kMaxImageBytes).
std::optional<std::string> read_cached_image(const std::filesystem::path& path);

// Stores the bytes through a temporary file and a rename, so a reader never sees a
// partial image; errors are ignored.
void store_cached_image(const std::filesystem::path& path, std::string_view bytes);

// Removes a cache file that turned out to be unusable, so the image is fetched again.
void remove_cached_image(const std::filesystem::path& path);

}  // namespace halvic
