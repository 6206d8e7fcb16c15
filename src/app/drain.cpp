#include "app/drain.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "app/actions.h"
#include "app/realtime_events.h"
#include "audio/audio_control.h"
#include "audio/voice_messages.h"
#include "backend/realtime.h"
#include "platform/local_store.h"
#include "records/friend.h"
#include "records/message.h"
#include "records/server.h"
#include "records/user.h"

namespace halvic {

namespace {

bool is_open_channel(const ClientApp& app, const std::string& channel_id) {
    return app.selected_channel_id && *app.selected_channel_id == channel_id;
}

void save_workspace(ClientApp& app) { save_workspace_cache(app); }

// A reply that says the session is over: only the session token goes (the CSRF token
// stays for the next sign-in) and the sign-in card shows over whatever is in memory.
void apply_unauthenticated(ClientApp& app) {
    // Joined from the cached screen: the microphone must not stay open behind the card.
    leave_voice(app);
    app.prefs.session_token.reset();
    save_prefs(app);
    delete_workspace_cache(app);
    app.signed_in = false;
}

void apply_bootstrap(ClientApp& app, BootstrapResponse reply, SharedServers server_copies) {
    app.loading = false;
    app.registration_open = reply.registration_open.value_or(true);
    if (!reply.authenticated) {
        apply_unauthenticated(app);
        return;
    }
    if (reply.csrf_token) {
        app.prefs.csrf_token = std::move(reply.csrf_token);
        save_prefs(app);
    }
    if (reply.user) {
        fill_profile_form(app, *reply.user);
        app.user = std::move(reply.user);
    }
    // The lists held so far go with the reply, and are let go off the GUI thread.
    std::swap(app.servers, reply.servers);
    std::swap(app.dms, reply.dms);
    std::swap(app.friends, reply.friends);
    std::swap(app.voice_rooms, reply.voice_rooms);
    release_off_gui_thread(app, std::move(reply));
    release_off_gui_thread(app, app.cached_servers.adopt(std::move(server_copies), app.servers));
    app.signed_in = true;
    save_workspace(app);

    if (app.prefs.session_token) start_job(app, JobRequest::RealtimeSession{*app.prefs.session_token});
    if (!is_blank(app.invite_code)) {
        // Taken out of the field first, so that it is joined once.
        std::string code = std::exchange(app.invite_code, std::string());
        start_job(app, JobRequest::JoinInvite{std::move(code), app.prefs.session_token, app.prefs.csrf_token});
    }
}

void apply_update_checked(ClientApp& app, const JobResult::UpdateChecked& checked) {
    app.update_busy = false;
    const std::string version(kAppVersion);
    if (std::holds_alternative<UpdateUpToDate>(checked.outcome)) {
        app.update_status = "Aktuell (v" + version + ")";
        if (checked.manual) show_toast(app, "Halvic v" + version + " ist auf dem neuesten Stand.");
    } else if (const auto* error = std::get_if<std::string>(&checked.outcome)) {
        app.update_status = *error;
        if (checked.manual) show_toast(app, *error);
    } else {
        const auto& ready = std::get<ReadyUpdate>(checked.outcome);
        app.update_status = "Update v" + ready.version + " bereit";
        app.ready_update = ready;
        // A ready update is worth telling also when nobody asked.
        show_toast(app, "Update v" + ready.version + " bereit zur Installation.");
    }
}

void apply_image_loaded(ClientApp& app, JobResult::ImageLoaded& image) {
    if (!app.toolkit) return;
    const std::uint64_t handle = app.toolkit->load_texture(image.url, image.rgba, image.width, image.height);
    auto [it, inserted] = app.textures.try_emplace(image.url);
    if (!inserted && it->second.handle != 0) app.toolkit->release_texture(it->second.handle);
    if (handle == 0) {
        // The toolkit refused the pixels: the picture counts as failed rather than as one
        // to fetch again.
        app.textures.erase(it);
        app.failed_images.insert(image.url);
        return;
    }
    it->second = ImageTexture{handle, image.width, image.height};
}

// Results that change the signed-in workspace, and everything of the realtime session,
// are dropped once nobody is signed in: a late answer must not bring back the user or
// write the deleted workspace cache again.
template <class T>
constexpr bool kNeedsSignedIn =
    std::is_same_v<T, JobResult::ProfileSaved> || std::is_same_v<T, JobResult::FriendsLoaded> ||
    std::is_same_v<T, JobResult::ServerLoaded> || std::is_same_v<T, JobResult::ServerLeft> ||
    std::is_same_v<T, JobResult::DmOpened> || std::is_same_v<T, JobResult::RealtimeConnected> ||
    std::is_same_v<T, JobResult::RealtimeEvent>;

// A stored session that could not be resumed because the service was out of reach is
// tried again, after a pause that grows with each failure; any answer of the service
// ends the retries.
void schedule_bootstrap_retry(ClientApp& app) {
    app.bootstrap_retry_at = app.now() + app.bootstrap_retry_pause;
    app.bootstrap_retry_pause =
        std::min<Clock::duration>(app.bootstrap_retry_pause * 2, kLongestBootstrapRetry);
}

void stop_bootstrap_retry(ClientApp& app) {
    app.bootstrap_retry_at.reset();
    app.bootstrap_retry_pause = kFirstBootstrapRetry;
}

void retry_bootstrap_when_due(ClientApp& app, Instant now) {
    if (!app.bootstrap_retry_at || now < *app.bootstrap_retry_at) return;
    app.bootstrap_retry_at.reset();
    // Signed out meanwhile: there is no session left to resume.
    if (app.prefs.session_token) start_job(app, JobRequest::Bootstrap{app.prefs.session_token});
}

struct ApplyResult {
    ClientApp& app;

    void operator()(JobResult::BootstrapDone& r) {
        if (!r.outcome.ok()) {
            app.loading = false;  // the text is not shown
            if (r.unreachable && app.prefs.session_token) {
                schedule_bootstrap_retry(app);
            } else {
                stop_bootstrap_retry(app);
            }
            return;
        }
        stop_bootstrap_retry(app);
        apply_bootstrap(app, std::move(r.outcome).value(), std::move(r.server_copies));
    }
    void operator()(JobResult::LoggedIn& r) {
        app.auth_busy = false;
        app.auth_error.reset();
        app.auth_password.clear();
        app.prefs.session_token = std::move(r.session_token);
        if (r.csrf_token) app.prefs.csrf_token = std::move(r.csrf_token);
        save_prefs(app);
        app.loading = true;
        stop_bootstrap_retry(app);  // the new session's bootstrap starts now
        start_job(app, JobRequest::Bootstrap{app.prefs.session_token});
    }
    void operator()(JobResult::AuthFailed& r) {
        app.auth_busy = false;
        app.auth_error = std::move(r.error);
    }
    void operator()(JobResult::Notice& r) { show_toast(app, std::move(r.text)); }
    void operator()(JobResult::MessagesLoaded& r) {
        if (!is_open_channel(app, r.channel_id)) return;
        app.has_more = r.has_more;
        if (r.older) {
            prepend_older_page(app.messages, std::move(r.messages));
        } else {
            app.messages = std::move(r.messages);
            app.scroll_to_bottom = true;
        }
    }
    void operator()(JobResult::PinsLoaded& r) {
        if (is_open_channel(app, r.channel_id)) app.pins = std::move(r.messages);
    }
    void operator()(JobResult::SearchLoaded& r) {
        // An answer to an older query must not replace the newer one's hits.
        if (r.sequence == app.search_sequence) app.search_results = std::move(r.messages);
    }
    void operator()(JobResult::UploadFinished& r) {
        if (app.pending_uploads > 0) --app.pending_uploads;
        if (r.outcome.ok()) {
            app.pending_attachments.push_back(std::move(r.outcome).value());
        } else {
            show_toast(app, r.outcome.error());
        }
    }
    void operator()(JobResult::FriendsLoaded& r) {
        app.friends = std::move(r.friends);
        save_workspace(app);
    }
    void operator()(JobResult::DmOpened& r) {
        apply_opened_dm(app.dms, r.dm);
        open_dm(app, std::move(r.dm));
    }
    void operator()(JobResult::ServerLoaded& r) {
        std::string id = r.server.id;
        app.cached_servers.changed(id);
        if (apply_arriving_server(app.servers, std::move(r.server), true) == ServerArrival::Added) {
            select_server(app, std::move(id));
        }
        save_workspace(app);
    }
    void operator()(JobResult::ChannelCreated& r) {
        app.cached_servers.changed(r.server.id);
        apply_arriving_server(app.servers, std::move(r.server), false);
        if (r.channel) open_channel(app, std::move(*r.channel));
    }
    void operator()(JobResult::ServerLeft& r) {
        remove_server(app.servers, r.server_id);
        app.cached_servers.changed(r.server_id);
        if (app.selected_server_id == r.server_id) {
            app.selected_server_id.reset();
            app.selected_channel_id.reset();
            app.view = MainView::Friends;
            app.inspector = InspectorMode::None;
        }
        save_workspace(app);
    }
    void operator()(JobResult::InviteLinkCreated& r) {
        if (app.toolkit) app.toolkit->copy_to_clipboard(r.link);
        show_toast(app, "Einladungslink kopiert: " + r.link);
    }
    void operator()(JobResult::MembersLoaded& r) {
        if (app.selected_server_id && *app.selected_server_id == r.server_id) app.members = std::move(r.members);
    }
    void operator()(JobResult::DiscoverLoaded& r) { app.discover_servers = std::move(r.servers); }
    void operator()(JobResult::ProfileSaved& r) {
        fill_profile_form(app, r.user);
        app.user = std::move(r.user);
        save_workspace(app);
    }
    void operator()(JobResult::RealtimeConnected& r) {
        const bool was_connected = std::exchange(app.realtime_connected, r.connected);
        // Back after a loss: the service forgot the room, so it is joined again; the
        // audio threads never stopped.
        if (r.connected && !was_connected && app.voice_channel_id) {
            queue_realtime_message(app.jobs, voice_join_message(*app.voice_channel_id, app.muted, app.deafened));
        }
        // After the join, so that captured audio follows it.
        set_voice_link_connected(app.audio, r.connected);
    }
    void operator()(JobResult::RealtimeEvent& r) { apply_realtime_event(app, r.event); }
    void operator()(JobResult::ImageLoaded& r) { apply_image_loaded(app, r); }
    void operator()(JobResult::ImageFailed& r) { app.failed_images.insert(std::move(r.url)); }
    void operator()(JobResult::UpdateChecked& r) { apply_update_checked(app, r); }
};

void apply_job_result(ClientApp& app, JobResult& result) {
    std::visit(
        [&app](auto& payload) {
            using T = std::remove_cvref_t<decltype(payload)>;
            if constexpr (kNeedsSignedIn<T>) {
                if (!app.signed_in) return;
            }
            ApplyResult{app}(payload);
        },
        result.value);
}

// One instant for both: a typing entry goes once it is 4 whole seconds old, the toast
// once it is older than 3.6 s.
void expire_typing_and_toast(ClientApp& app, Instant now) {
    std::erase_if(app.typing, [now](const auto& entry) {
        const Instant since = entry.second.since;
        const Clock::duration age = since < now ? now - since : Clock::duration::zero();
        return age >= kTypingLifetime;
    });
    if (app.toast && now > app.toast->since && now - app.toast->since > kToastLifetime) app.toast.reset();
}

}  // namespace

void drain_job_results(ClientApp& app) {
    // Results that arrive while the loop runs are applied in this frame too.
    while (auto result = app.results_rx.try_receive()) apply_job_result(app, *result);
    const Instant now = app.now();
    expire_typing_and_toast(app, now);
    retry_bootstrap_when_due(app, now);
}

}  // namespace halvic
