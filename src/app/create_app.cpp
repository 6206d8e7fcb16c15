/*
 * Builds the application in two steps that can run apart: reading the local files, which needs no
 * window, and assembling the ClientApp from them. A cached workspace puts the signed-in screen up
 * at once, and the bootstrap started at the end then replaces it with the service's answer.
 */
#include "app/create_app.h"

#include "platform/local_store.h"

namespace halvic {

LocalState read_local_state(const Environment& environment) {
    LocalState local;
    local.prefs = load_prefs(environment);
    // Any stored token, even an empty one, means a session to resume.
    if (local.prefs.session_token) local.workspace = load_workspace_cache(environment);
    return local;
}

std::future<LocalState> start_reading_local_state(const Environment& environment) {
    // With both policies given, the library may fall back to running the read inside get() when it
    // cannot start a thread. The lambda keeps only a reference to the environment.
    return std::async(std::launch::async | std::launch::deferred,
                      [&environment] { return read_local_state(environment); });
}

std::unique_ptr<ClientApp> create_app(const AppCreationContext& creation,
                                      std::optional<std::string> pending_invite_code) {
    return create_app(creation, std::move(pending_invite_code), read_local_state(*creation.environment));
}

std::unique_ptr<ClientApp> create_app(const AppCreationContext& creation, std::optional<std::string> pending_invite_code,
                                      LocalState local) {
    auto app = std::make_unique<ClientApp>();
    app->environment = creation.environment;
    // Set before the first start_job below, so that the jobs use this environment.
    app->job_starter = production_job_starter(*app->environment);

    app->prefs = std::move(local.prefs);

    auto [jobs, results] = make_job_context(creation.service, creation.ui_context);
    app->jobs = std::move(jobs);
    app->results_rx = std::move(results);
    // The steady clock counts with a signed 64-bit value, so ten seconds before a clock
    // that started moments ago is still an instant that compares correctly.
    app->last_typing_sent = Clock::now() - std::chrono::seconds(10);
    app->invite_code = std::move(pending_invite_code).value_or("");

    if (app->prefs.session_token) {
        if (auto& cached = local.workspace) {
            // Has to come before the next line, which moves the user away.
            fill_profile_form(*app, cached->user);
            app->user = std::move(cached->user);
            // cached_servers stays empty here, so the first cache write copies every server.
            app->servers = std::move(cached->servers);
            app->dms = std::move(cached->dms);
            app->friends = std::move(cached->friends);
            app->loading = false;
            app->signed_in = true;
        }
    }

    // Runs after the preferences are in place, since the style follows prefs.theme.
    if (creation.apply_theme) creation.apply_theme(*app);
    start_job(*app, JobRequest::Bootstrap{app->prefs.session_token});
    start_job(*app, JobRequest::UpdateCheck{false});
    return app;
}

}  // namespace halvic
