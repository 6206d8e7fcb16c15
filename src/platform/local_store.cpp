#include "platform/local_store.h"

#include <memory>
#include <unistd.h>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/data_dir.h"
#include "platform/file_read.h"
#include "platform/posix_io.h"
#include "platform/private_dir.h"
#include "platform/token_protection.h"

namespace halvic {

namespace {

// Both files are small; the bound only keeps a stray huge file from being read whole.
constexpr std::size_t kMaxPrefsBytes = 1 << 20;
constexpr std::size_t kMaxWorkspaceBytes = std::size_t{256} << 20;

// Without a home for the key file nothing can be protected: tokens are then stored as
// null (never in the clear) and stored texts are read as plain tokens of an older file.
class NoTokenProtection final : public TokenProtector {
public:
    std::optional<std::string> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::string_view) override { return std::nullopt; }
};

std::unique_ptr<TokenProtector> token_protector(const Environment& environment) {
    if (auto folder = default_token_key_folder(environment)) return std::make_unique<KeyFileTokenProtector>(*folder);
    return std::make_unique<NoTokenProtection>();
}

// A file of the data folder, read through the checked folder itself; none when the data
// folder is not a private folder of ours.
std::optional<std::string> read_data_file(const std::string& name, std::size_t max_bytes,
                                          const Environment& environment) {
    const UniqueFd folder(open_existing_private_dir(data_dir(environment)));
    if (!folder.valid()) return std::nullopt;
    return read_file_capped_at(folder.get(), name, max_bytes);
}

// The path of a file of the data folder when that folder may be written to.
std::optional<std::filesystem::path> writable_data_file(const char* name, const Environment& environment) {
    auto folder = usable_data_dir(environment);
    if (!folder) return std::nullopt;
    return *folder / name;
}

constexpr const char* kPrefsName = "prefs_v5.json";
constexpr const char* kWorkspaceName = "workspace_v5.json";

}  // namespace

std::filesystem::path prefs_path(const Environment& environment) { return data_dir(environment) / kPrefsName; }

std::filesystem::path workspace_cache_path(const Environment& environment) {
    return data_dir(environment) / kWorkspaceName;
}

LocalPrefs load_prefs(const Environment& environment) {
    auto bytes = read_data_file(kPrefsName, kMaxPrefsBytes, environment);
    if (!bytes) return LocalPrefs{};
    auto prefs = read_local_prefs_from_bytes(*bytes, *token_protector(environment));
    if (!prefs) return LocalPrefs{};
    return std::move(prefs).value();
}

std::optional<CachedWorkspace> load_workspace_cache(const Environment& environment) {
    auto bytes = read_data_file(kWorkspaceName, kMaxWorkspaceBytes, environment);
    if (!bytes) return std::nullopt;
    auto workspace = read_cached_workspace_from_bytes(*bytes);
    if (!workspace) return std::nullopt;
    return std::move(workspace).value();
}

void save_prefs(const LocalPrefs& prefs, const Environment& environment) {
    auto path = writable_data_file(kPrefsName, environment);
    if (!path) return;
    const std::string document = write_local_prefs_json(prefs, *token_protector(environment));
    write_file_atomically(*path, document);
}

void save_workspace_cache(const std::optional<HalvicUser>& user, const std::vector<HalvicServer>& servers,
                          const std::vector<HalvicDm>& dms, const std::vector<HalvicFriend>& friends,
                          const Environment& environment) {
    if (user) save_workspace_cache(CachedWorkspace{*user, servers, dms, friends}, environment);
}

void save_workspace_cache(const CachedWorkspace& workspace, const Environment& environment) {
    auto path = writable_data_file(kWorkspaceName, environment);
    if (!path) return;
    write_file_atomically(*path, write_cached_workspace_json(workspace));
}

void delete_workspace_cache(const Environment& environment) {
    auto path = writable_data_file(kWorkspaceName, environment);
    if (!path) return;
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

void save_prefs(FileWriter& writer, const LocalPrefs& prefs, const Environment& environment) {
    writer.submit(kPrefsName, [prefs, &environment] { save_prefs(prefs, environment); });
}

void save_workspace_cache(FileWriter& writer, WorkspaceToCache workspace, const Environment& environment) {
    writer.submit(kWorkspaceName, [workspace = std::move(workspace), &environment]() mutable {
        CachedWorkspace whole{std::move(workspace.user), {}, std::move(workspace.dms), std::move(workspace.friends)};
        whole.servers.reserve(workspace.servers.size());
        for (const auto& server : workspace.servers) whole.servers.push_back(*server);
        save_workspace_cache(whole, environment);
    });
}

// Queued under the cache's own name, so that a write of the cache still waiting is dropped
// and one already under way is followed by the removal: the cache never comes back.
void delete_workspace_cache(FileWriter& writer, const Environment& environment) {
    writer.submit(kWorkspaceName, [&environment] { delete_workspace_cache(environment); });
}

}  // namespace halvic
