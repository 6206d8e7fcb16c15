#include "platform/token_protection.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/base64.h"
#include "platform/posix_io.h"
#include "platform/private_dir.h"
#include "records/hex.h"

namespace halvic {

namespace {

constexpr const char* kKeyFileName = "token.key";
constexpr std::size_t kKeySize = 32;
// 12 bytes is the default nonce length of GCM in OpenSSL, so no call sets it; another size here
// would need one.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr unsigned char kFormatVersion = 1;
// The bytes a sealed token has beyond its text: 1 + 12 + 16 = 29, so a 5-byte token seals to 34
// bytes before base64.
constexpr std::size_t kOverhead = 1 + kNonceSize + kTagSize;

// Wiped when it goes out of scope, so the key does not linger in freed stack memory.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool read_exactly(int fd, unsigned char* buffer, std::size_t size) {
    return read_full(fd, buffer, size) == static_cast<ssize_t>(size);
}

// The key of an opened key file, checked on the descriptor itself so that nothing can be
// swapped in between the check and the read.
bool read_key(int fd, Key& key) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) return false;
    // A key file of another size is refused, so a truncated key is not used.
    if (info.st_size != static_cast<off_t>(kKeySize)) return false;
    return read_exactly(fd, key.bytes.data(), key.bytes.size());
}

int open_key_file(int folder_fd) {
    // O_NONBLOCK keeps a planted FIFO from hanging us; it means nothing for a regular file.
    return openat(folder_fd, kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool open_and_read_key(int folder_fd, Key& key) {
    UniqueFd file(open_key_file(folder_fd));
    return file.valid() && read_key(file.get(), key);
}

std::string random_hex(std::size_t byte_count) {
    std::array<unsigned char, 16> bytes{};
    // More than 16 bytes or a failed generator gives an empty string, which create_key takes as
    // failure.
    if (byte_count > bytes.size() || RAND_bytes(bytes.data(), static_cast<int>(byte_count)) != 1) return {};
    return hex_of(bytes.data(), byte_count);
}

// A new key is written whole to a file of its own and then linked into place, so another
// process never sees a key file that is still empty; when one appears first, theirs wins.
bool create_key(int folder_fd, Key& key) {
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) return false;
    std::string suffix = random_hex(8);
    if (suffix.empty()) return false;
    std::string temporary_name = std::string(kKeyFileName) + "." + suffix + ".tmp";

    UniqueFd file(openat(folder_fd, temporary_name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.valid()) return false;
    bool written = write_all(file.get(), key.bytes.data(), key.bytes.size()) && fsync(file.get()) == 0;
    // close_checked stands first so that the file is closed even when the write or fsync failed.
    written = file.close_checked() && written;
    if (!written) {
        unlinkat(folder_fd, temporary_name.c_str(), 0);
        return false;
    }
    int linked = linkat(folder_fd, temporary_name.c_str(), folder_fd, kKeyFileName, 0);
    // Saved at once, because the unlinkat below may overwrite errno.
    int link_error = errno;
    // After a successful link the key lives on under its final name; only the temporary name goes.
    unlinkat(folder_fd, temporary_name.c_str(), 0);
    if (linked == 0) return true;
    // The other process's key replaces the one generated here, so both seal with the same key.
    if (link_error == EEXIST) return open_and_read_key(folder_fd, key);
    return false;
}

// Opening a token needs the key that sealed it, so unprotect asks for existing_only: a fresh key
// could not open anything older.
enum class KeyUse { existing_only, create_when_absent };

bool load_key(const std::filesystem::path& folder, KeyUse use, Key& key) {
    UniqueFd folder_fd(use == KeyUse::create_when_absent ? open_private_dir(folder)
                                                           : open_existing_private_dir(folder));
    if (!folder_fd.valid()) return false;
    UniqueFd file(open_key_file(folder_fd.get()));
    // A key file that is present but fails its checks is an error and is not replaced, since a new
    // key would make tokens sealed with the old one unreadable.
    if (file.valid()) return read_key(file.get(), key);
    // errno still comes from the openat in open_key_file; a call placed in between could change
    // it. Only a missing file leads to a new key.
    if (errno != ENOENT || use != KeyUse::create_when_absent) return false;
    return create_key(folder_fd.get(), key);
}

}  // namespace

KeyFileTokenProtector::KeyFileTokenProtector(std::filesystem::path key_folder)
    : key_folder_(std::move(key_folder)) {}

std::optional<std::string> KeyFileTokenProtector::protect(std::string_view plain) {
    // OpenSSL takes lengths as int, so the whole sealed size must fit in one.
    if (plain.size() > static_cast<std::size_t>(INT_MAX) - kOverhead) return std::nullopt;
    Key key;
    if (!load_key(key_folder_, KeyUse::create_when_absent, key)) return std::nullopt;

    std::string sealed(kOverhead + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* nonce = out + 1;
    unsigned char* ciphertext = nonce + kNonceSize;
    unsigned char* tag = ciphertext + plain.size();
    out[0] = kFormatVersion;
    // Each token needs a fresh nonce: GCM loses its protection when one repeats under the same
    // key.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The version byte is authenticated too, so a changed version can never decrypt.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, out, 1) != 1 ||
        EVP_EncryptUpdate(context.get(), ciphertext, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), ciphertext + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
        return std::nullopt;
    }
    return base64_encode(sealed);
}

std::optional<std::string> KeyFileTokenProtector::unprotect(std::string_view stored) {
    auto sealed = base64_decode(stored);
    // Anything shorter than 29 bytes cannot hold version, nonce and tag, and the subtraction below
    // would wrap around. Exactly 29 is an empty token.
    if (!sealed || sealed->size() < kOverhead || sealed->size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    if (in[0] != kFormatVersion) return std::nullopt;
    const unsigned char* nonce = in + 1;
    const unsigned char* ciphertext = nonce + kNonceSize;
    std::size_t ciphertext_size = sealed->size() - kOverhead;
    const unsigned char* tag = ciphertext + ciphertext_size;

    Key key;
    if (!load_key(key_folder_, KeyUse::existing_only, key)) return std::nullopt;

    // One spare byte keeps the output pointer valid for an empty token.
    std::string plain(ciphertext_size + 1, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int final_length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, in, 1) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, ciphertext, static_cast<int>(ciphertext_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<unsigned char*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &final_length) != 1) {
        // GCM writes plaintext before the tag is checked in the final step, so unverified output
        // is wiped here.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    // Cuts off the spare byte, leaving just the decrypted length.
    plain.resize(static_cast<std::size_t>(length + final_length));
    return plain;
}

namespace {

bool is_key_file_name(std::string_view name) {
    const std::string prefix = std::string(kKeyFileName) + ".";
    return name == kKeyFileName || (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".tmp"));
}

// The names in the opened folder when every entry is a regular file of the key; none
// when anything else is in it.
std::optional<std::vector<std::string>> key_files_only(int folder_fd) {
    UniqueFd listing(fcntl(folder_fd, F_DUPFD_CLOEXEC, 0));
    if (!listing.valid()) return std::nullopt;
    DIR* dir = fdopendir(listing.get());
    if (dir == nullptr) return std::nullopt;
    listing.release();
    std::vector<std::string> names;
    bool only_ours = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (!is_key_file_name(name) || fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            only_ours = false;
            break;
        }
        names.emplace_back(name);
    }
    closedir(dir);
    if (!only_ours) return std::nullopt;
    return names;
}

}  // namespace

void remove_token_key_folder(const std::filesystem::path& key_folder) {
    UniqueFd folder(open(key_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || fstat(folder.get(), &info) != 0 || info.st_uid != geteuid()) return;
    const auto names = key_files_only(folder.get());
    if (!names) return;
    for (const std::string& name : *names) unlinkat(folder.get(), name.c_str(), 0);
    // By name: a folder swapped in meanwhile is removed only when it is empty.
    rmdir(key_folder.c_str());
}

// XDG_CONFIG_HOME comes before HOME; an unset, empty or relative value is skipped. With only
// HOME=/home/u set the result is /home/u/.config/Halvic, while XDG_CONFIG_HOME=/cfg gives
// /cfg/Halvic.
std::optional<std::filesystem::path> default_token_key_folder(const Environment& environment) {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        auto value = environment.get(name);
        if (!value || value->empty() || value->front() != '/') continue;
        std::filesystem::path base(*value);
        return name == std::string_view("HOME") ? base / ".config" / "Halvic" : base / "Halvic";
    }
    return std::nullopt;
}

}  // namespace halvic
