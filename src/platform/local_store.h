// The preferences file and the workspace cache in the data folder: where they live, and
// reading, writing and removing them. File errors are never reported; the old file stays.
// When the data folder is not a private folder of ours (another user's, a symbolic link,
// not a directory), nothing is read from or written to it: the defaults are used.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/environment.h"
#include "platform/file_writer.h"
#include "records/friend.h"
#include "records/prefs.h"
#include "records/server.h"
#include "records/user.h"
#include "records/workspace.h"

namespace halvic {

// The data folder (worked out anew, created when missing) joined with "prefs_v5.json"
// and "workspace_v5.json".
std::filesystem::path prefs_path(const Environment& environment = Environment::process());
std::filesystem::path workspace_cache_path(const Environment& environment = Environment::process());

// The stored preferences with their tokens unprotected (a token that does not unprotect
// is a plain token of an older file and is used as it is). Missing, unreadable or
// invalid content gives the defaults: graphite, no tokens.
LocalPrefs load_prefs(const Environment& environment = Environment::process());

// The cached workspace, or none when the file is missing or does not read as one.
std::optional<CachedWorkspace> load_workspace_cache(const Environment& environment = Environment::process());

// Writes the preferences with both tokens protected (a token that cannot be protected
// is stored as null, never in the clear).
void save_prefs(const LocalPrefs& prefs, const Environment& environment = Environment::process());

// Writes the workspace cache; does nothing without a signed-in user.
void save_workspace_cache(const std::optional<HalvicUser>& user, const std::vector<HalvicServer>& servers,
                          const std::vector<HalvicDm>& dms, const std::vector<HalvicFriend>& friends,
                          const Environment& environment = Environment::process());
void save_workspace_cache(const CachedWorkspace& workspace, const Environment& environment = Environment::process());

// Removes the workspace cache; a missing file is not an error.
void delete_workspace_cache(const Environment& environment = Environment::process());

// The workspace cache as it is handed to the writer: its servers shared with the GUI
// thread, everything else its own.
struct WorkspaceToCache {
    HalvicUser user;
    SharedServers servers;
    std::vector<HalvicDm> dms;
    std::vector<HalvicFriend> friends;
};

// The same three, done by the writer's thread in the order they are asked for, each file
// with its newest content. The values are taken now; the data folder (and with it the
// environment, which must outlive the writer) is looked at when the write is done.
void save_prefs(FileWriter& writer, const LocalPrefs& prefs, const Environment& environment);
void save_workspace_cache(FileWriter& writer, WorkspaceToCache workspace, const Environment& environment);
void delete_workspace_cache(FileWriter& writer, const Environment& environment);

}  // namespace halvic
