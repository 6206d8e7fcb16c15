#include "platform/local_store.h"

#include <system_error>

#include "platform/atomic_file.h"
#include "platform/data_dir.h"
#include "platform/file_read.h"
#include "platform/session_token_store.h"

namespace halvic {

namespace {

// Both files are small; the bound only keeps a stray huge file from being read whole.
constexpr std::size_t kMaxPrefsBytes = 1 << 20;
constexpr std::size_t kMaxWorkspaceBytes = std::size_t{256} << 20;

class PerUserTokenProtector final : public TokenProtector {
public:
    explicit PerUserTokenProtector(const Environment& environment) : environment_(environment) {}
    std::optional<std::string> protect(std::string_view plain) const override {
        return protect_session_token(plain, environment_);
    }
    std::optional<std::string> unprotect(std::string_view stored) const override {
        return unprotect_session_token(stored, environment_);
    }

private:
    const Environment& environment_;
};

}  // namespace

std::filesystem::path prefs_path(const Environment& environment) { return data_dir(environment) / "prefs_v5.json"; }

std::filesystem::path workspace_cache_path(const Environment& environment) {
    return data_dir(environment) / "workspace_v5.json";
}

LocalPrefs load_prefs(const Environment& environment) {
    auto bytes = read_file_capped(prefs_path(environment), kMaxPrefsBytes);
    if (!bytes) return LocalPrefs{};
    auto prefs = read_local_prefs_from_bytes(*bytes, PerUserTokenProtector(environment));
    if (!prefs) return LocalPrefs{};
    return std::move(prefs).value();
}

std::optional<CachedWorkspace> load_workspace_cache(const Environment& environment) {
    auto bytes = read_file_capped(workspace_cache_path(environment), kMaxWorkspaceBytes);
    if (!bytes) return std::nullopt;
    auto workspace = read_cached_workspace_from_bytes(*bytes);
    if (!workspace) return std::nullopt;
    return std::move(workspace).value();
}

void save_prefs(const LocalPrefs& prefs, const Environment& environment) {
    const std::string document = write_local_prefs_json(prefs, PerUserTokenProtector(environment));
    write_file_atomically(prefs_path(environment), document);
}

void save_workspace_cache(const std::optional<HalvicUser>& user, const std::vector<HalvicServer>& servers,
                          const std::vector<HalvicDm>& dms, const std::vector<HalvicFriend>& friends,
                          const Environment& environment) {
    if (!user) return;
    const CachedWorkspace workspace{*user, servers, dms, friends};
    write_file_atomically(workspace_cache_path(environment), write_cached_workspace_json(workspace));
}

void delete_workspace_cache(const Environment& environment) {
    std::error_code ignored;
    std::filesystem::remove(workspace_cache_path(environment), ignored);
}

}  // namespace halvic
