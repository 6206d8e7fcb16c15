/*
 * Applies one JSON event of the realtime connection to the application state. apply_realtime_event
 * looks up the event's type in a table and calls the handler of that row. The handlers read
 * members through small helpers that treat a missing or wrongly typed one as absent, and leave out
 * whatever depends on it. Some only change ClientApp, others also play sound, show a toast or
 * start a follow-up job.
 */
#include "app/realtime_events.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "app/actions.h"
#include "audio/audio_control.h"
#include "records/friend.h"
#include "records/message.h"
#include "records/server.h"
#include "records/user.h"
#include "records/voice.h"

namespace halvic {

namespace {

// A member counts as text only when it is a JSON string.
std::optional<std::string_view> text_member(const json::Value& event, const char* name) {
    const auto it = event.find(name);
    if (it == event.end() || !it->is_string()) return std::nullopt;
    // The view points into the event's own string, so a handler that keeps the text must copy it,
    // as the handlers do with std::string.
    return std::string_view(it->get_ref<const std::string&>());
}

// For callers to whom a missing member and an empty string mean the same.
std::string_view text_or_empty(const json::Value& event, const char* name) {
    return text_member(event, name).value_or(std::string_view());
}

const json::Value* member(const json::Value& event, const char* name) {
    const auto it = event.find(name);
    // Null means the member is absent; a JSON null gives a pointer to a null value, so callers
    // still check the type.
    return it == event.end() ? nullptr : &*it;
}

// Empty when nobody is signed in, and then equal to the id that text_or_empty gives for an event
// without one.
std::string_view own_user_id(const ClientApp& app) { return app.user ? std::string_view(app.user->id) : ""; }

// "sr" when it is a non-negative JSON integer (its low 32 bits), else 16 kHz. Every rate
// is safe to play: the playback queue's bound keeps the work small whatever it is.
std::uint32_t sample_rate_of(const json::Value& event) {
    const json::Value* sr = member(event, "sr");
    std::uint64_t rate = kVoiceSampleRate;
    // A rate of 48000 is taken as it is, while -1, 48000.0 and "48000" leave the default in place.
    if (sr && sr->is_number_unsigned()) {
        rate = sr->get<std::uint64_t>();
    } else if (sr && sr->is_number_integer() && sr->get<std::int64_t>() >= 0) {
        rate = static_cast<std::uint64_t>(sr->get<std::int64_t>());
    }
    // Keeps the low 32 bits: 4294967297 becomes 1.
    return static_cast<std::uint32_t>(rate);
}

void on_hello(ClientApp& app, const json::Value& event) {
    app.realtime_connected = true;
    set_voice_link_connected(app.audio, true);
    apply_hello_voice_rooms(app.voice_rooms, event);
}

void on_typing(ClientApp& app, const json::Value& event) {
    const std::string_view channel = text_or_empty(event, "channel_id");
    const std::string_view user = text_or_empty(event, "user_id");
    const std::string_view name = text_or_empty(event, "display_name");
    // Only the open channel's typing is kept, so entries need no channel of their own.
    if (!app.selected_channel_id || *app.selected_channel_id != channel) return;
    if (user == own_user_id(app) || name.empty()) return;
    // Keyed by user, so a repeated event renews the time of the one entry instead of adding a
    // second.
    app.typing[std::string(user)] = TypingEntry{std::string(name), app.now()};
}

void on_voice_cue(ClientApp& app, const json::Value& event) {
    play_cue(app.audio, kSignalCueTones, kSignalCueMs);
    const auto name = text_member(event, "display_name");
    const auto cue = text_member(event, "cue");
    // The cue sounds in any case; the toast needs both texts.
    if (name && cue) show_toast(app, std::string(*name) + " \u00B7 " + std::string(*cue));
}

void on_voice_audio(ClientApp& app, const json::Value& event) {
    if (!app.voice_channel_id || *app.voice_channel_id != text_or_empty(event, "channel_id")) return;
    // The user's own voice is not played back when the service sends it to the whole room.
    if (text_or_empty(event, "from_user_id") == own_user_id(app)) return;
    const auto ulaw = text_member(event, "ulaw");
    if (!ulaw) return;
    play_remote_audio(app.audio, *ulaw, sample_rate_of(event));
}

void on_voice_kicked(ClientApp& app, const json::Value& event) {
    // The service has already taken the user out; no "voice_leave" is owed.
    stop_audio(app.audio);
    app.voice_channel_id.reset();
    if (const auto reason = text_member(event, "reason")) show_toast(app, std::string(*reason));
}

void on_call_incoming(ClientApp& app, const json::Value& event) {
    const auto channel = text_member(event, "channel_id");
    // With no voice channel joined the comparison is false and the call rings; a call for the
    // channel already joined is ignored.
    if (!channel || app.voice_channel_id == *channel) return;
    app.incoming_call_id = std::string(*channel);
    // Stays when the caller or its display name is missing, which gives "Kontakt ruft an".
    std::string name = "Kontakt";
    if (const json::Value* caller = member(event, "caller"); caller && caller->is_object()) {
        if (const auto shown = text_member(*caller, "display_name")) name = std::string(*shown);
    }
    app.call_text = name + " ruft an";
    play_cue(app.audio, kCallCueTones, kCallCueMs);
}

void on_voice_speaking(ClientApp& app, const json::Value& event) { apply_voice_speaking(app.voice_rooms, event); }

void on_message_created(ClientApp& app, const json::Value& event) {
    const json::Value* value = member(event, "message");
    if (!value) return;
    auto message = read_message_from_value(*value);
    if (!message.ok()) return;
    // Done before the open view is considered, so the direct messages are updated for messages of
    // other channels too.
    apply_message_event_dm(app.dms, event);

    std::optional<std::string_view> open_channel;
    if (app.selected_channel_id) open_channel = *app.selected_channel_id;
    const NewMessageEffect effect = count_new_message(app.servers, *message, event, open_channel, own_user_id(app));
    // Only a counted message changed the server list, so only then is the cached copy told which
    // server to refresh.
    if (effect == NewMessageEffect::Counted) app.cached_servers.changed(text_or_empty(event, "server_id"));
    if (effect != NewMessageEffect::ShowInOpenView) return;

    // Both ids are copied first because the message is moved away two lines below.
    const std::string channel_id = message->channel_id;
    const std::string author_id = message->author.id;
    if (add_new_message(app.messages, std::move(message).value())) app.scroll_to_bottom = true;
    // The author's message has arrived, so the typing entry goes now rather than when it runs out.
    app.typing.erase(author_id);
    // Also for a message already shown and for the user's own: the service's read mark
    // follows whatever the open view shows.
    start_job(app, JobRequest::MarkRead{channel_id, app.prefs.session_token, app.prefs.csrf_token});
}

// Serves edits, reactions and poll votes alike: each such event carries a whole message, which
// replaces the one shown.
void on_message_changed(ClientApp& app, const json::Value& event) {
    const json::Value* value = member(event, "message");
    if (!value) return;
    auto message = read_message_from_value(*value);
    if (message.ok()) replace_message(app.messages, std::move(message).value());
}

void on_message_deleted(ClientApp& app, const json::Value& event) {
    if (const auto id = text_member(event, "message_id")) remove_messages(app.messages, *id);
}

void on_presence_update(ClientApp& app, const json::Value& event) {
    const json::Value* value = member(event, "user");
    if (!value) return;
    const auto user = read_user_from_value(*value);
    if (!user.ok()) return;
    apply_presence(app.friends, *user);
    // Friends and members are separate lists, so the same user may need updating in both. Only the
    // online flag and the status are taken over; the member's other fields stay.
    for (HalvicUser& member_row : app.members) {
        if (member_row.id != user->id) continue;
        member_row.online = user->online;
        member_row.status = user->status;
    }
}

void on_session_ended(ClientApp& app, const json::Value&) { end_session(app); }

void on_voice_room_state(ClientApp& app, const json::Value& event) { apply_voice_room_state(app.voice_rooms, event); }

// The event only names the server; its new structure is fetched by a job.
void on_server_structure_updated(ClientApp& app, const json::Value& event) {
    if (const auto server_id = text_member(event, "server_id")) {
        start_job(app, JobRequest::ServerSummary{std::string(*server_id), app.prefs.session_token});
    }
}

using Handler = void (*)(ClientApp&, const json::Value&);
struct EventHandler {
    std::string_view type;
    Handler apply;
};

// The size must match the number of rows. A larger one would compile and leave a row with an empty
// type and a null handler, which an event of type "" would call.
constexpr std::array<EventHandler, 17> kEventHandlers{{
    {"hello", on_hello},
    {"typing", on_typing},
    {"voice_cue", on_voice_cue},
    {"voice_audio", on_voice_audio},
    {"voice_kicked", on_voice_kicked},
    {"call_incoming", on_call_incoming},
    {"voice_speaking", on_voice_speaking},
    {"message_created", on_message_created},
    {"message_updated", on_message_changed},
    {"reaction_updated", on_message_changed},
    {"poll_updated", on_message_changed},
    {"message_deleted", on_message_deleted},
    {"presence_update", on_presence_update},
    {"session_revoked", on_session_ended},
    {"account_suspended", on_session_ended},
    {"voice_room_state", on_voice_room_state},
    {"server_structure_updated", on_server_structure_updated},
}};

}  // namespace

void apply_realtime_event(ClientApp& app, const json::Value& event) {
    if (!event.is_object()) return;
    const auto type = text_member(event, "type");
    if (!type) return;
    // The first match ends the search; a type without a row changes nothing.
    for (const EventHandler& handler : kEventHandlers) {
        if (handler.type == *type) {
            handler.apply(app, event);
            return;
        }
    }
}

}  // namespace halvic
