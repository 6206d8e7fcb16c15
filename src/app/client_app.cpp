/*
 * Works out when an idle window must wake, and forwards jobs and file writes to the starter and
 * the file writer that the ClientApp holds, so callers need to pass only the application.
 */
#include "app/client_app.h"

#include <algorithm>

#include "platform/local_store.h"

namespace halvic {

std::optional<Instant> next_expiry(const ClientApp& app) {
    std::optional<Instant> earliest;
    auto consider = [&earliest](Instant at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    // A typing entry from second 10 is due at 14 and a toast from second 11 at 14.6, so the result
    // is 14.
    for (const auto& [user_id, entry] : app.typing) consider(entry.since + kTypingLifetime);
    if (app.toast) consider(app.toast->since + kToastLifetime);
    if (app.bootstrap_retry_at) consider(*app.bootstrap_retry_at);
    return earliest;
}

void fill_profile_form(ClientApp& app, const HalvicUser& user) {
    app.profile_display_name = user.display_name;
    app.profile_status = user.status.value_or("online");
    app.profile_custom_status = user.custom_status.value_or("");
    app.profile_bio = user.bio.value_or("");
}

void start_job(ClientApp& app, JobRequest request) { app.job_starter->start(app.jobs, std::move(request)); }

// The three arguments select the overload from local_store.h, not this function again.
void save_prefs(const ClientApp& app) { save_prefs(*app.file_writer, app.prefs, *app.environment); }

void save_workspace_cache(ClientApp& app) {
    if (!app.user) return;
    SharedServers previous;
    // take also forgets which servers changed, so its result has to be written; dropping it would
    // leave the cache file behind cached_servers.
    SharedServers servers = app.cached_servers.take(app.servers, previous);
    release_off_gui_thread(app, std::move(previous));
    save_workspace_cache(*app.file_writer, WorkspaceToCache{*app.user, std::move(servers), app.dms, app.friends},
                         *app.environment);
}

void delete_workspace_cache(const ClientApp& app) { delete_workspace_cache(*app.file_writer, *app.environment); }

void finish_file_writes(const ClientApp& app) { app.file_writer->wait_until_done(); }

}  // namespace halvic
