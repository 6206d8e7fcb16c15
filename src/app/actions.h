// The state-changing actions that views, job results and realtime events share: find or
// select a server, open a channel or a conversation, show a notice, sign out, join and
// leave a voice room and switch the user's two voice flags; and the acts of the composer,
// the voice controls and the settings. GUI thread only; they change the state at once and
// start the jobs that fill the opened view.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/client_app.h"

namespace halvic {

// The selected server as held in the list, or null (home, or a server not held).
const HalvicServer* find_selected_server(const ClientApp& app);

// Selects the server, shows its members and opens its first text channel (else its
// first channel); without channels nothing is open.
void select_server(ClientApp& app, std::string server_id);

// A voice channel shows its room and joins it; any other channel is opened as text:
// reply and edit end, its counts go to 0 and its newest page is loaded and marked read.
void open_channel(ClientApp& app, HalvicChannel channel);

// Opens the conversation on the home screen and loads its newest page.
void open_dm(ClientApp& app, HalvicDm dm);

// Replaces any notice; it disappears after 3.6 s.
void show_toast(ClientApp& app, std::string text);

// Signs out: leaves the voice room, forgets both tokens on disk and in memory, deletes
// the workspace cache, ends the realtime session, tells the service and clears the
// signed-in workspace. Views, inspector and composer stay as they are.
void end_session(ClientApp& app);

// Starts a message search; only the answer to the newest one started is shown.
void start_search(ClientApp& app, std::string query, std::optional<std::string> server_id,
                  std::optional<std::string> channel_id);

// Voice. The toast of a join whose audio threads cannot be started.
inline constexpr std::string_view kAudioStartFailedText = "Audio konnte nicht gestartet werden.";

// Enters the room: clears a ringing call, copies the flags into the engine, starts the
// audio when it is not running, plays the join cue and queues "voice_join". The caller
// sets the view. When the audio threads cannot be started the room is not entered: a
// toast says so and nothing is sent.
void join_voice(ClientApp& app, std::string channel_id);
// Leaves the joined room ("voice_leave", audio stopped); does nothing outside a room.
void leave_voice(ClientApp& app);
// Flip the user's flags and tell the service ("voice_state"), in a room or not.
// Deafening also mutes; undeafening leaves the microphone muted.
void toggle_mute(ClientApp& app);
void toggle_deafen(ClientApp& app);
// Sends the "Signalton senden" cue into the room ("voice_cue").
void send_voice_cue(ClientApp& app);

// Composer. A typing notice goes out at most this often.
inline constexpr std::chrono::milliseconds kTypingNoticeInterval{2800};
// Tells the service that the user types in the channel ("typing_start"), unless a notice
// went out less than kTypingNoticeInterval ago.
void send_typing_notice(ClientApp& app, const std::string& channel_id);
// Starts the file's upload; pending_uploads counts it until its result.
void start_upload(ClientApp& app, std::string path);

// Settings. Stores the theme in the preferences and saves them (also the current theme);
// the GUI installs its style.
void set_theme(ClientApp& app, Theme theme);
// Installs the ready update through app.update_installer once every file handed over so
// far is written (the process then ends without releasing the application). Returns only
// when that failed, with its text as the toast; the update stays ready. Nothing without one.
void install_update(ClientApp& app);

}  // namespace halvic
