/*
 * Each action changes the state at once and passes the slow part on, as a job through start_job or
 * as a message through queue_realtime_message; drain_job_results later applies what the jobs bring
 * back. select_server goes on to open_channel, which goes on to join_voice for a voice channel, so
 * one selection can run all three. The voice actions also share the flags, the playback queue and
 * the link in app.audio with the audio threads, and they change the link's room only under the
 * link's mutex.
 */
#include "app/actions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "app/voice_send.h"
#include "audio/audio_control.h"
#include "audio/audio_threads.h"
#include "audio/voice_messages.h"
#include "backend/realtime.h"
#include "records/json_value.h"
#include "platform/local_store.h"

namespace halvic {

namespace {

// Callers set selected_channel_id first: a loaded page is applied only while its channel is still
// the selected one, so a slow answer cannot fill a channel opened later.
void load_newest_page_and_mark_read(ClientApp& app, const std::string& channel_id) {
    start_job(app, JobRequest::Messages{channel_id, app.prefs.session_token, std::nullopt});
    start_job(app, JobRequest::MarkRead{channel_id, app.prefs.session_token, app.prefs.csrf_token});
}

}  // namespace

const HalvicServer* find_selected_server(const ClientApp& app) {
    if (!app.selected_server_id) return nullptr;
    const auto it = std::find_if(app.servers.begin(), app.servers.end(),
                                 [&](const HalvicServer& s) { return s.id == *app.selected_server_id; });
    // Points into app.servers, so the result holds only until that vector next changes.
    return it == app.servers.end() ? nullptr : &*it;
}

void select_server(ClientApp& app, std::string server_id) {
    app.selected_server_id = server_id;
    app.inspector = InspectorMode::Members;
    // The members stay until the new list arrives for this server.
    start_job(app, JobRequest::Members{server_id, app.prefs.session_token});

    const HalvicServer* server = find_selected_server(app);
    if (server) {
        if (const HalvicChannel* channel = first_channel_to_open(server->channels)) {
            open_channel(app, *channel);
            return;
        }
    }
    // Also reached when the id is not in app.servers.
    app.selected_channel_id.reset();
    app.messages.clear();
    app.view = MainView::Chat;
}

// Taken by value because select_server passes a channel that lives in app.servers, the list handed
// to reset_counters_on_open for changing.
void open_channel(ClientApp& app, HalvicChannel channel) {
    if (is_voice_channel(channel)) {
        app.selected_channel_id = channel.id;
        app.view = MainView::Voice;
        // Opening the room already joined only shows it, without a second cue or "voice_join".
        // Going from one room straight to another calls no leave_voice, so the audio threads run
        // on.
        if (app.voice_channel_id != channel.id) join_voice(app, channel.id);
        return;
    }
    app.selected_channel_id = channel.id;
    app.view = MainView::Chat;
    app.replying_to.reset();
    app.editing.reset();
    app.messages.clear();
    // Naming the server makes the next cache write copy it anew instead of sharing the copy with
    // the old counts.
    if (reset_counters_on_open(app.servers, channel)) app.cached_servers.changed(*channel.server_id);
    load_newest_page_and_mark_read(app, channel.id);
}

void open_dm(ClientApp& app, HalvicDm dm) {
    app.selected_server_id.reset();
    app.selected_channel_id = dm.id;
    app.view = MainView::Chat;
    app.inspector = InspectorMode::None;
    app.replying_to.reset();
    app.editing.reset();
    app.messages.clear();
    mark_dm_read(app.dms, dm.id);
    load_newest_page_and_mark_read(app, dm.id);
}

void show_toast(ClientApp& app, std::string text) { app.toast = Toast{std::move(text), app.now()}; }

void end_session(ClientApp& app) {
    // Comes before the realtime session is retired, as it still queues "voice_leave".
    leave_voice(app);
    // The tokens are moved out rather than just cleared: the preferences are saved without them,
    // while the logout job below still carries them.
    OptionalToken old_session = std::exchange(app.prefs.session_token, std::nullopt);
    OptionalToken old_csrf = std::exchange(app.prefs.csrf_token, std::nullopt);
    save_prefs(app);
    delete_workspace_cache(app);
    // The realtime thread ends at its next look at the generation; from here on every
    // realtime message is dropped.
    retire_realtime_session(app.jobs);
    start_job(app, JobRequest::Logout{std::move(old_session), std::move(old_csrf)});
    // From here on drain_job_results drops late results such as ServerLoaded, which would
    // otherwise write the deleted cache again.
    app.signed_in = false;
    app.realtime_connected = false;
    set_voice_link_connected(app.audio, false);
    app.user.reset();
    release_off_gui_thread(app, std::exchange(app.servers, {}));
    // app.servers is already empty here, so the empty copies match it (0 == 0), and the copies
    // held until now come back to be freed.
    release_off_gui_thread(app, app.cached_servers.adopt({}, app.servers));
    app.dms.clear();
    app.friends.clear();
    app.messages.clear();
    app.selected_server_id.reset();
    app.selected_channel_id.reset();
    app.settings_open = false;
}

void start_search(ClientApp& app, std::string query, std::optional<std::string> server_id,
                  std::optional<std::string> channel_id) {
    // Raised before the request is built, so both carry the same number: with searches 4 and 5
    // under way, answer 4 no longer equals search_sequence and is dropped.
    ++app.search_sequence;
    start_job(app, JobRequest::Search{app.search_sequence, std::move(query), std::move(server_id),
                                      std::move(channel_id), app.prefs.session_token});
}

void join_voice(ClientApp& app, std::string channel_id) {
    app.audio.muted->store(app.muted);
    app.audio.deafened->store(app.deafened);
    // The exchange sets the flag and tells in one step whether the audio was already running; then
    // only the room changes. Frames left from an earlier room are cleared before new threads
    // start.
    if (!app.audio.running->exchange(true)) {
        {
            std::lock_guard lock(app.audio.playback_queue->mutex);
            app.audio.playback_queue->frames.clear();
        }
        // Both callbacks share ownership of the context, so it lives until the last of them is
        // gone.
        auto context = std::make_shared<VoiceSendContext>();
        context->jobs = app.jobs;
        context->link = app.audio.link;
        CaptureCallbacks callbacks{
            [context](std::string frame) { send_voice_audio(*context, std::move(frame)); },
            [context](bool speaking) { send_speaking(*context, speaking); },
        };
        if (!start_audio_threads(app.audio, std::move(callbacks))) {
            // Not entered; with the flag clear again, the next join tries anew.
            app.audio.running->store(false);
            show_toast(app, std::string(kAudioStartFailedText));
            return;
        }
    }
    app.voice_channel_id = channel_id;
    app.incoming_call_id.reset();
    play_cue(app.audio, kJoinCueTones, kJoinCueMs);
    // The capture thread hands over each frame under the link's lock: with the join queued
    // under it too, everything captured for this room follows its "voice_join", also when
    // threads started for another room go on.
    std::lock_guard lock(app.audio.link->mutex);
    queue_realtime_message(app.jobs, voice_join_message(channel_id, app.muted, app.deafened));
    app.audio.link->room = std::move(channel_id);
    ++app.audio.link->join;
}

void leave_voice(ClientApp& app) {
    if (!app.voice_channel_id) return;
    {
        // No captured frame is queued after the leave.
        std::lock_guard lock(app.audio.link->mutex);
        app.audio.link->room.reset();
    }
    queue_realtime_message(app.jobs, voice_leave_message());
    stop_audio(app.audio);
    app.voice_channel_id.reset();
    // Only a user still looking at the room is moved; one who is reading a chat meanwhile stays
    // there.
    if (app.view == MainView::Voice) app.view = app.selected_server_id ? MainView::Chat : MainView::Friends;
}

void toggle_mute(ClientApp& app) {
    app.muted = !app.muted;
    app.audio.muted->store(app.muted);
    queue_realtime_message(app.jobs, voice_flags_message(app.muted, app.deafened));
}

// Starting unmuted, two calls take (muted, deafened) from (false, false) to (true, true) and then
// to (true, false).
void toggle_deafen(ClientApp& app) {
    if (app.deafened) {
        app.deafened = false;
    } else {
        app.deafened = true;
        app.muted = true;
    }
    app.audio.muted->store(app.muted);
    app.audio.deafened->store(app.deafened);
    queue_realtime_message(app.jobs, voice_flags_message(app.muted, app.deafened));
}

void send_voice_cue(ClientApp& app) { queue_realtime_message(app.jobs, voice_cue_message()); }

void send_typing_notice(ClientApp& app, const std::string& channel_id) {
    const Instant now = app.now();
    // One interval covers all channels: after a notice at 0 ms, one at 2800 ms is still held back,
    // even for another channel, and one at 2801 ms goes out.
    if (now - app.last_typing_sent <= kTypingNoticeInterval) return;
    app.last_typing_sent = now;
    json::Value notice = json::Value::object();
    notice["type"] = "typing_start";
    notice["channel_id"] = channel_id;
    queue_realtime_message(app.jobs, std::move(notice));
}

void start_upload(ClientApp& app, std::string path) {
    // UploadFinished takes one off again, whether the upload succeeded or failed.
    ++app.pending_uploads;
    start_job(app, JobRequest::Upload{std::move(path), app.prefs.session_token, app.prefs.csrf_token});
}

void set_theme(ClientApp& app, Theme theme) {
    app.prefs.theme = theme;
    save_prefs(app);
}

void install_update(ClientApp& app) {
    if (!app.ready_update || !app.update_installer) return;
    // Once the update is in place the process ends at once, without releasing the
    // application: what is still waiting is written first.
    finish_file_writes(app);
    show_toast(app, app.update_installer->install(*app.ready_update));
}

}  // namespace halvic
