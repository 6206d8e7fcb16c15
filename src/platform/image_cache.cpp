#include "platform/image_cache.h"

#include <system_error>
#include <unistd.h>

#include <openssl/evp.h>

#include "platform/atomic_file.h"
#include "platform/data_dir.h"
#include "platform/file_read.h"
#include "platform/posix_io.h"
#include "platform/private_dir.h"
#include "records/hex.h"

namespace halvic {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        // The digest of a memory buffer cannot fail short of a broken crypto library;
        // no name is safer than a wrong one.
        return {};
    }
    return hex_of(digest, length);
}

namespace {

// The cache folder of a cache file when both it and the data folder around it are
// private folders of ours: a descriptor of the cache folder, or -1.
int open_cache_folder(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (!is_private_dir(folder.parent_path())) return -1;
    return open_existing_private_dir(folder);
}

bool cache_folder_usable(const std::filesystem::path& file) {
    return UniqueFd(open_cache_folder(file)).valid();
}

}  // namespace

std::filesystem::path image_cache_path(std::string_view url, const Environment& environment) {
    const std::filesystem::path data = data_dir(environment);
    const std::filesystem::path folder = data / "images";
    // Nothing is created through a data folder that is not ours.
    if (is_private_dir(data)) make_private_dir(folder);
    return folder / (sha256_hex(url) + ".img");
}

std::optional<std::string> read_cached_image(const std::filesystem::path& path) {
    const UniqueFd folder(open_cache_folder(path));
    if (!folder.valid()) return std::nullopt;
    auto bytes = read_file_capped_at(folder.get(), path.filename().string(), kMaxImageBytes);
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

void store_cached_image(const std::filesystem::path& path, std::string_view bytes) {
    if (!cache_folder_usable(path)) return;
    write_file_atomically(path, bytes);
}

void remove_cached_image(const std::filesystem::path& path) {
    if (!cache_folder_usable(path)) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace halvic
