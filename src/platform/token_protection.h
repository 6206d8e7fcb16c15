// Protection of the session tokens at rest: the preferences file holds only their
// protected form. TokenProtector (records/token_protector.h) is the seam;
// KeyFileTokenProtector is the Linux one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "records/token_protector.h"

namespace halvic {


// AES-256-GCM under a random per-user key in <key folder>/token.key. The key file is
// created on the first protect (mode 0600, folder 0700) and used only while it is a
// regular 32-byte file of ours that nobody else may read. Stored form: Base64 of a
// version byte, a 12-byte random nonce, the ciphertext and the 16-byte tag.
class KeyFileTokenProtector final : public TokenProtector {
public:
    explicit KeyFileTokenProtector(std::filesystem::path key_folder);
    std::optional<std::string> protect(std::string_view plain) override;
    std::optional<std::string> unprotect(std::string_view stored) override;

private:
    std::filesystem::path key_folder_;
};

// Removes the key folder when it is a folder of ours: a real directory (not a link)
// owned by us that holds nothing but regular files of the key ("token.key" and the
// "token.key.<...>.tmp" left by a key that was being written). Any other folder, or one
// that holds anything else, is left as it is, key and all. Errors are ignored.
void remove_token_key_folder(const std::filesystem::path& key_folder);

// $XDG_CONFIG_HOME/Halvic (absolute only), else $HOME/.config/Halvic; none with neither.
std::optional<std::filesystem::path> default_token_key_folder(
    const Environment& environment = Environment::process());

}  // namespace halvic
