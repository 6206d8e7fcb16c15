// ClientApp: the one application state of the client. Owned by the GUI run loop and
// touched only on the GUI thread; background work reaches it through results_rx.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cached_servers.h"
#include "app/job_starter.h"
#include "app/toolkit_output.h"
#include "app/update_installer.h"
#include "audio/audio_engine.h"
#include "backend/thread_channel.h"
#include "backend/job_context.h"
#include "backend/job_result.h"
#include "platform/environment.h"
#include "platform/file_picker.h"
#include "platform/file_writer.h"
#include "platform/url_opener.h"
#include "records/attachment.h"
#include "records/channel.h"
#include "records/friend.h"
#include "records/message.h"
#include "records/prefs.h"
#include "records/server.h"
#include "records/user.h"
#include "records/voice.h"

namespace halvic {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// What the main area shows.
enum class MainView : std::uint8_t { Friends = 0, Discover = 1, Chat = 2, Voice = 3 };

// What the right inspector panel shows; None hides it.
enum class InspectorMode : std::uint8_t { None = 0, Members = 1, Pins = 2, Search = 3 };

// The text field that takes the keyboard focus when it is next drawn.
enum class FocusTarget : std::uint8_t { None = 0, Draft = 1, SearchQuery = 2 };

// The application version and the update section's first status line.
inline constexpr std::string_view kAppVersion = "5.0.0";
inline constexpr std::string_view kInitialUpdateStatus = "Version 5.0.0 aktiv";

// How long a typing notice and a toast stay.
inline constexpr std::chrono::seconds kTypingLifetime{4};
inline constexpr std::chrono::milliseconds kToastLifetime{3600};

// The pause before the bootstrap is tried again after the service could not be reached:
// the first, doubled after each failed attempt up to the longest.
inline constexpr std::chrono::milliseconds kFirstBootstrapRetry{2500};
inline constexpr std::chrono::milliseconds kLongestBootstrapRetry{60000};

struct TypingEntry {
    std::string display_name;
    Instant since;
};

// The notice at the bottom of the window; text and instant are set and cleared together.
struct Toast {
    std::string text;
    Instant since;
};

// A loaded image as the GUI toolkit holds it. Handle 0: the texture was let go while its
// message was far from the view; the size stays, so its row keeps its height.
struct ImageTexture {
    std::uint64_t handle = 0;  // the toolkit's texture id, 0 when let go
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One item dropped onto the window; items that are not files carry no path.
struct DroppedItem {
    std::optional<std::string> path;
};

struct ClientApp {
    // Background work and shared handles.
    JobContext jobs;
    ChannelReceiver<JobResult> results_rx;
    AudioEngine audio;

    // Session and service data.
    LocalPrefs prefs;
    std::optional<HalvicUser> user;
    std::vector<HalvicServer> servers;
    std::vector<HalvicDm> dms;
    std::vector<HalvicFriend> friends;
    std::vector<HalvicDiscoverServer> discover_servers;
    std::vector<HalvicMessage> messages;  // oldest first
    std::vector<HalvicMessage> pins;
    std::vector<HalvicMessage> search_results;
    std::vector<HalvicUser> members;
    VoiceRooms voice_rooms;
    std::map<std::string, TypingEntry> typing;  // by user id
    bool loading = true;
    bool signed_in = false;
    bool registration_open = true;
    bool realtime_connected = false;
    // While the stored session could not be resumed for want of a connection: when the
    // bootstrap is tried again, and the pause before the attempt after that.
    std::optional<Instant> bootstrap_retry_at;
    Clock::duration bootstrap_retry_pause = kFirstBootstrapRetry;

    // Selection and navigation.
    std::optional<std::string> selected_server_id;  // none: home
    std::optional<std::string> selected_channel_id;
    MainView view = MainView::Friends;
    InspectorMode inspector = InspectorMode::None;
    FriendsTab friends_tab = FriendsTab::Online;
    bool has_more = false;
    bool scroll_to_bottom = false;
    // Set by the actions after which one types ("Antworten", "Bearbeiten", "Suche");
    // cleared by the field when it takes the focus.
    FocusTarget focus_target = FocusTarget::None;

    // Composer.
    std::string draft;
    std::optional<HalvicMessage> replying_to;
    std::optional<HalvicMessage> editing;
    std::vector<HalvicAttachment> pending_attachments;
    std::uint32_t pending_uploads = 0;
    Instant last_typing_sent;  // set by create_app so that the first keystroke sends at once

    // Sign-in card.
    std::uint8_t auth_tab = 0;  // 0 "Anmelden", 1 "Konto erstellen"
    std::string auth_username;
    std::string auth_display_name;
    std::string auth_email;
    std::string auth_password;
    std::string invite_code;
    bool auth_busy = false;
    std::optional<std::string> auth_error;

    // Forms of the other views and windows.
    std::string friend_username;
    std::string search_query;
    std::string profile_display_name;
    std::string profile_status = "online";
    std::string profile_custom_status;
    std::string profile_bio;
    bool settings_open = false;
    bool server_window_open = false;
    std::string new_server_name;
    std::string server_template = "gaming";
    bool new_server_public = false;
    std::string invite_input;
    bool channel_window_open = false;
    std::string new_channel_name;
    std::string new_channel_kind = "text";
    bool poll_window_open = false;
    std::string poll_question;
    std::vector<std::string> poll_options{std::string(), std::string()};
    bool poll_multi = false;

    // Voice and calls.
    std::optional<std::string> voice_channel_id;
    std::optional<std::string> incoming_call_id;
    std::string call_text;
    bool muted = false;
    bool deafened = false;

    // Notices, overlays and images.
    std::optional<Toast> toast;
    std::optional<std::string> lightbox_url;
    std::map<std::string, ImageTexture> textures;  // by image URL
    std::set<std::string> failed_images;

    // Self-update.
    std::string update_status = std::string(kInitialUpdateStatus);
    bool update_busy = false;
    std::optional<ReadyUpdate> ready_update;

    // Where the local files live: the process environment, or a test's own table.
    const Environment* environment = &Environment::process();
    // Writes the local files off the GUI thread; released with the application, it
    // finishes what is still waiting first. `cached_servers` are the servers as the
    // workspace cache last received them: whatever changes a server in `servers` in place
    // names it there, so that the next write copies it anew.
    std::unique_ptr<FileWriter> file_writer = std::make_unique<FileWriter>();
    CachedServers cached_servers;

    // Seams of the application core: the clock that typing entries and toasts are timed
    // with, the starter of the jobs the core starts by itself, and the toolkit's clipboard
    // and textures (installed by the GUI shell; without it both are skipped).
    std::function<Instant()> now = [] { return Clock::now(); };
    std::shared_ptr<JobStarter> job_starter = production_job_starter();
    std::shared_ptr<ToolkitOutput> toolkit;
    // The desktop's file dialog and link handler and the installer of a ready update
    // (tests install fakes), and the items dropped onto the window since the last frame
    // (the GUI shell sets them before each frame, so an item not taken in its frame is gone).
    std::shared_ptr<FilePicker> file_picker = desktop_file_picker();
    std::shared_ptr<UrlOpener> url_opener = desktop_url_opener();
    std::shared_ptr<UpdateInstaller> update_installer = program_update_installer();
    std::vector<DroppedItem> dropped_files;
    // The number of the most recent search started; its result carries the same number.
    std::uint64_t search_sequence = 0;
};

// The earliest instant at which a typing entry or the toast runs out or the bootstrap is
// tried again, so that an idle window knows when it must draw again; none when nothing
// is due.
std::optional<Instant> next_expiry(const ClientApp& app);

// Copies the user's display name, status ("online" when it has none), custom status and
// bio into the profile form.
void fill_profile_form(ClientApp& app, const HalvicUser& user);

// Starts a job with the application's context through its starter.
void start_job(ClientApp& app, JobRequest request);

// The local files, handed to the file writer: the content is taken now, the file is
// written on the writer's thread. The workspace cache holds the signed-in user and the
// cached lists; without a user nothing is written.
void save_prefs(const ClientApp& app);
void save_workspace_cache(ClientApp& app);
void delete_workspace_cache(const ClientApp& app);

// Lets the file writer's thread free a large value the GUI thread no longer needs.
template <class T>
void release_off_gui_thread(const ClientApp& app, T value) {
    app.file_writer->release(std::make_shared<const T>(std::move(value)));
}

// Blocks until every file handed over so far is written, for an end of the process that
// does not release the application first.
void finish_file_writes(const ClientApp& app);

}  // namespace halvic
