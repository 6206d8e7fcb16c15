// The shared navigation and session actions, the voice actions they call, and the
// installing of a ready update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/actions.h"
#include "app_fixture.h"
#include "audio/audio_control.h"
#include "audio/playback_samples.h"
#include "platform/base64.h"

namespace halvic {
namespace {

using testing::AppTest;
using testing::channel;
using testing::message;
using testing::queued_frames;
using Strings = std::vector<std::string>;

// Compared as exact text, so the order of the keys counts as well. Both flags are false because
// the tests that use it join with neither set.
const std::string kJoinVoiceV = R"({"channel_id":"c-v","deafened":false,"muted":false,"native_audio":true,"type":"voice_join"})";

// Each test starts signed in with the tokens session-1 and csrf-1, which the expected jobs below
// repeat; the jobs are recorded and not run.
class Actions : public AppTest {
protected:
    void SetUp() override { sign_in(); }
};

TEST_F(Actions, SelectingAServerOpensTheChannelItChooses) {
    struct Case {
        const char* name;
        std::vector<HalvicServer> servers;
        std::optional<std::string> opened;
        MainView view;
        Strings jobs;
        Strings realtime;
    };
    const Case cases[] = {
        {"voice listed before text: the text channel", {testing::server("s-1", {channel("c-v", "voice"), channel("c-t")})},
         "c-t", MainView::Chat, {"members s-1", "messages c-t", "mark_read c-t"}, {}},
        {"only voice channels: the first is joined", {testing::server("s-1", {channel("c-v", "voice"), channel("c-w", "voice")})},
         "c-v", MainView::Voice, {"members s-1"}, {kJoinVoiceV}},
        {"a type other than text or voice counts as text when nothing is text",
         {testing::server("s-1", {channel("c-n", "news")})}, "c-n", MainView::Chat,
         {"members s-1", "messages c-n", "mark_read c-n"}, {}},
        {"server without channels", {testing::server("s-1")}, std::nullopt, MainView::Chat, {"members s-1"}, {}},
        {"server not held", {}, std::nullopt, MainView::Chat, {"members s-1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one app, so what the last one left is cleared first. With c-v still the
        // current room, a join of it would send nothing. The view is not reset: the third case
        // starts in the voice view the second one left and must come back to Chat.
        starter_->jobs.clear();
        stop_audio(app_.audio);
        app_.voice_channel_id.reset();
        app_.servers = c.servers;
        // Old values that differ from the expected ones, so an untouched field shows: c-old has to
        // give way even when no channel is opened.
        app_.selected_channel_id = "c-old";
        app_.messages = {message("m-old", "c-old")};
        app_.members = {HalvicUser{}};
        app_.inspector = InspectorMode::Pins;
        select_server(app_, "s-1");
        EXPECT_EQ(app_.selected_server_id, "s-1");
        EXPECT_EQ(app_.inspector, InspectorMode::Members);
        EXPECT_EQ(app_.selected_channel_id, c.opened);
        EXPECT_EQ(app_.view, c.view);
        EXPECT_EQ(starter_->names(), c.jobs);
        EXPECT_EQ(sent(), c.realtime);
        EXPECT_EQ(app_.members.size(), 1u) << "members stay until the new list arrives";
        // A voice channel leaves the messages as they are, which
        // OpeningAVoiceChannelJoinsOnceAndLeavesTheRestAlone checks, so they are looked at only
        // when the chat view is shown.
        if (c.view == MainView::Chat) {
            EXPECT_TRUE(app_.messages.empty());
        }
    }
}

TEST_F(Actions, OpeningATextChannelEndsReplyAndEditAndClearsItsCounts) {
    app_.servers = {testing::server("s-1")};
    // The server lists no channels. Its counts are kept in maps by channel id, so they are found
    // through the server id of the opened channel and need no entry in the server's own list.
    app_.servers[0].unread_by_channel["c-t"] = 4;
    app_.servers[0].mentions_by_channel["c-t"] = 1;
    app_.replying_to = message("m-r", "c-x");
    app_.editing = message("m-e", "c-x");
    app_.draft = "halb geschrieben";
    app_.inspector = InspectorMode::Search;
    app_.selected_server_id = "s-1";
    open_channel(app_, channel("c-t", "text", "s-1"));
    EXPECT_FALSE(app_.replying_to);
    EXPECT_FALSE(app_.editing);
    EXPECT_EQ(app_.servers[0].unread_by_channel["c-t"], 0u);
    EXPECT_EQ(app_.servers[0].mentions_by_channel["c-t"], 0u);
    EXPECT_EQ(app_.draft, "halb geschrieben");
    EXPECT_EQ(app_.inspector, InspectorMode::Search);
    EXPECT_EQ(app_.selected_server_id, "s-1");
    // Whole requests are compared here, tokens included: Messages goes out without a `before`, and
    // MarkRead carries the CSRF token too.
    EXPECT_EQ(starter_->requests,
              (std::vector<JobRequest>{JobRequest::Messages{"c-t", "session-1", std::nullopt},
                                       JobRequest::MarkRead{"c-t", "session-1", "csrf-1"}}));

    // Without a server id: both jobs, no counts anywhere.
    starter_->jobs.clear();
    // The selected server holds a count for c-u, but the channel names no server, so the count
    // stays at 2: the selection is not used in its place.
    app_.servers[0].unread_by_channel["c-u"] = 2;
    open_channel(app_, channel("c-u"));
    EXPECT_EQ(app_.servers[0].unread_by_channel["c-u"], 2u);
    EXPECT_EQ(starter_->names(), (Strings{"messages c-u", "mark_read c-u"}));
}

TEST_F(Actions, OpeningAVoiceChannelJoinsOnceAndLeavesTheRestAlone) {
    app_.replying_to = message("m-r", "c-x");
    app_.messages = {message("m-1", "c-t")};
    app_.incoming_call_id = "d-ring";
    open_channel(app_, channel("c-v", "voice", "s-1"));
    EXPECT_EQ(app_.view, MainView::Voice);
    EXPECT_EQ(app_.selected_channel_id, "c-v");
    EXPECT_EQ(app_.voice_channel_id, "c-v");
    EXPECT_FALSE(app_.incoming_call_id) << "joining ends a ringing call";
    EXPECT_TRUE(app_.replying_to);
    EXPECT_EQ(app_.messages.size(), 1u);
    EXPECT_TRUE(starter_->jobs.empty());
    EXPECT_EQ(sent(), Strings{kJoinVoiceV});
    EXPECT_EQ(queued_frames(app_.audio), 5u) << "the join cue";

    // Leaves the view and the selection but not the room: voice_channel_id is still c-v. Opening
    // it again has to bring the view back without a second join or cue, so the queue stays at 5
    // frames.
    app_.view = MainView::Chat;
    app_.selected_channel_id = "c-t";
    open_channel(app_, channel("c-v", "voice", "s-1"));
    EXPECT_EQ(app_.view, MainView::Voice);
    EXPECT_EQ(app_.selected_channel_id, "c-v");
    EXPECT_TRUE(sent().empty()) << "already in this room";
    EXPECT_EQ(queued_frames(app_.audio), 5u);
}

TEST_F(Actions, OpeningAConversation) {
    app_.dms = {testing::dm("d-1", 3), testing::dm("d-1", 5)};
    app_.selected_server_id = "s-1";
    app_.inspector = InspectorMode::Members;
    app_.editing = message("m-e", "c-x");
    app_.messages = {message("m-1", "c-t")};
    // The argument is a separate record, so the cleared count shows that open_dm looks the entry
    // up in app_.dms by its id. Moving to a conversation also drops the selected server and closes
    // the members panel.
    open_dm(app_, testing::dm("d-1", 3));
    EXPECT_FALSE(app_.selected_server_id);
    EXPECT_EQ(app_.selected_channel_id, "d-1");
    EXPECT_EQ(app_.view, MainView::Chat);
    EXPECT_EQ(app_.inspector, InspectorMode::None);
    EXPECT_FALSE(app_.editing);
    EXPECT_TRUE(app_.messages.empty());
    EXPECT_EQ(app_.dms[0].unread_count, 0u);
    EXPECT_EQ(app_.dms[1].unread_count, 5u) << "only the first with the id";
    EXPECT_EQ(starter_->names(), (Strings{"messages d-1", "mark_read d-1"}));
}

// Null stands for both cases without a result: nothing selected, and a selected id that is not in
// the list. Callers have to check for it before use, as voice_room_title does.
TEST_F(Actions, FindSelectedServer) {
    app_.servers = {testing::server("s-1"), testing::server("s-2")};
    EXPECT_EQ(find_selected_server(app_), nullptr);
    app_.selected_server_id = "s-2";
    ASSERT_NE(find_selected_server(app_), nullptr);
    EXPECT_EQ(find_selected_server(app_)->id, "s-2");
    app_.selected_server_id = "s-9";
    EXPECT_EQ(find_selected_server(app_), nullptr);
}

TEST_F(Actions, ShowToastReplacesTheNoticeAndRestartsItsTime) {
    show_toast(app_, "eins");
    advance(std::chrono::seconds(3));
    show_toast(app_, "zwei");
    EXPECT_EQ(toast_text(), "zwei");
    // The fixture's clock moves only through advance(), so the time can be compared exactly: it is
    // three seconds after the first notice was shown.
    EXPECT_EQ(app_.toast->since, now_);
}

TEST_F(Actions, InstallingAnUpdateWritesTheWaitingFilesFirstAndShowsWhyItFailed) {
    install_update(app_);
    EXPECT_TRUE(installer_->installed.empty()) << "nothing is ready";
    EXPECT_FALSE(app_.toast);

    const ReadyUpdate ready{"5.1.0", "/tmp/Halvic.new.exe"};
    app_.ready_update = ready;
    set_theme(app_, Theme::Paper);  // handed to the writer's thread, not yet on disk
    std::optional<Theme> stored_at_install;
    // The settings are read back from inside the installer's call. Read after install_update, they
    // could have been written later, and the order would go unproved.
    installer_->on_install = [&] { stored_at_install = load_prefs(environment_).theme; };
    install_update(app_);
    EXPECT_EQ(stored_at_install, Theme::Paper) << "a successful install ends the process at once";
    EXPECT_EQ(installer_->installed, std::vector<ReadyUpdate>{ready});
    EXPECT_EQ(toast_text(), "Laufende Programmdatei konnte nicht verschoben werden.");
    EXPECT_EQ(app_.ready_update, ready) << "kept for another try";
}

TEST_F(Actions, EndSessionLeavesExactlyTheSignedOutState) {
    // Everything set, so that what must change and what must stay both show.
    app_.servers = {testing::server("s-1")};
    app_.dms = {testing::dm("d-1")};
    app_.friends = {HalvicFriend{}};
    app_.messages = {message("m-1", "c-1")};
    app_.pins = {message("m-p", "c-1")};
    app_.members = {HalvicUser{}};
    app_.search_results = {message("m-s", "c-1")};
    app_.discover_servers = {HalvicDiscoverServer{}};
    // A known room with nobody in it, and not one the user is in: voice_channel_id stays unset,
    // which is why no voice_leave is expected at the end.
    app_.voice_rooms["c-v"] = {};
    app_.typing["u-x"] = TypingEntry{"X", now_};
    app_.selected_server_id = "s-1";
    app_.selected_channel_id = "c-1";
    app_.view = MainView::Chat;
    app_.inspector = InspectorMode::Pins;
    app_.draft = "Entwurf";
    app_.pending_attachments = {HalvicAttachment{}};
    app_.replying_to = message("m-r", "c-1");
    app_.settings_open = true;
    app_.realtime_connected = true;
    app_.incoming_call_id = "d-ring";
    app_.call_text = "Mara ruft an";
    app_.auth_username = "demo";
    app_.prefs.theme = Theme::Slate;
    show_toast(app_, "Hinweis");
    save_workspace_cache(app_);
    save_prefs(app_);
    // Both files must be on disk before the session ends; otherwise the later check that the cache
    // is gone would pass without anything having been deleted.
    files_written();
    ASSERT_TRUE(std::filesystem::exists(workspace_cache_path(environment_)));
    const std::uint64_t generation = app_.jobs.session_generation->load();

    end_session(app_);

    EXPECT_FALSE(app_.signed_in);
    EXPECT_FALSE(app_.realtime_connected);
    EXPECT_FALSE(app_.loading) << "no bootstrap is made";
    EXPECT_FALSE(app_.user);
    EXPECT_TRUE(app_.servers.empty());
    EXPECT_TRUE(app_.dms.empty());
    EXPECT_TRUE(app_.friends.empty());
    EXPECT_TRUE(app_.messages.empty());
    EXPECT_FALSE(app_.selected_server_id);
    EXPECT_FALSE(app_.selected_channel_id);
    EXPECT_FALSE(app_.settings_open);
    EXPECT_FALSE(app_.prefs.session_token);
    EXPECT_FALSE(app_.prefs.csrf_token);
    // Left as they are.
    EXPECT_EQ(app_.view, MainView::Chat);
    EXPECT_EQ(app_.inspector, InspectorMode::Pins);
    EXPECT_EQ(app_.pins.size(), 1u);
    EXPECT_EQ(app_.members.size(), 1u);
    EXPECT_EQ(app_.search_results.size(), 1u);
    EXPECT_EQ(app_.discover_servers.size(), 1u);
    EXPECT_EQ(app_.voice_rooms.size(), 1u);
    EXPECT_EQ(app_.typing.size(), 1u);
    EXPECT_EQ(app_.draft, "Entwurf");
    EXPECT_EQ(app_.pending_attachments.size(), 1u);
    EXPECT_TRUE(app_.replying_to);
    EXPECT_EQ(app_.incoming_call_id, "d-ring");
    EXPECT_EQ(app_.call_text, "Mara ruft an");
    EXPECT_EQ(toast_text(), "Hinweis");
    EXPECT_EQ(app_.auth_username, "demo");
    EXPECT_EQ(app_.prefs.theme, Theme::Slate);

    // Files, the realtime session and the service.
    files_written();
    EXPECT_FALSE(std::filesystem::exists(workspace_cache_path(environment_)));
    // Read as raw JSON rather than through load_prefs, so that the tokens are seen to be stored as
    // null while the theme is kept.
    std::ifstream in(prefs_path(environment_));
    std::stringstream text;
    text << in.rdbuf();
    const json::Value stored = json::Value::parse(text.str());
    EXPECT_TRUE(stored.at("session_token").is_null());
    EXPECT_TRUE(stored.at("csrf_token").is_null());
    EXPECT_EQ(stored.at("theme"), "slate");
    EXPECT_EQ(app_.jobs.session_generation->load(), generation + 1);
    EXPECT_FALSE(app_.jobs.realtime_outbox->sender);
    ASSERT_EQ(starter_->names(), Strings{"logout"});
    // app_.prefs has lost both tokens by now, so end_session must have taken them for the logout
    // job before clearing them.
    EXPECT_EQ(starter_->jobs[0].session_token, "session-1");
    EXPECT_EQ(starter_->jobs[0].csrf_token, "csrf-1");
    EXPECT_TRUE(sent().empty()) << "not in a voice room: no voice_leave";
}

TEST_F(Actions, EndSessionInAVoiceRoomQueuesTheLeaveBeforeTheOutboxCloses) {
    join_voice(app_, "c-v");
    app_.view = MainView::Voice;
    (void)sent();
    // The leave must be queued while the outbox still has its sender. In the other order its text
    // would be dropped, as happens to the join of c-w below.
    end_session(app_);
    EXPECT_EQ(sent(), Strings{R"({"type":"voice_leave"})"});
    EXPECT_FALSE(app_.voice_channel_id);
    EXPECT_FALSE(app_.audio.running->load());
    EXPECT_EQ(app_.view, MainView::Friends) << "the leave shows home: no server was selected";
    // Anything queued from now on is dropped.
    join_voice(app_, "c-w");
    EXPECT_TRUE(sent().empty());
}

TEST_F(Actions, VoiceJoinAndLeave) {
    // Set before joining: the join text carries the flags as they stand at that moment, and the
    // engine's own deafened flag takes the same value.
    app_.deafened = true;
    app_.muted = true;
    join_voice(app_, "c-v");
    EXPECT_EQ(sent(), Strings{R"({"channel_id":"c-v","deafened":true,"muted":true,"native_audio":true,"type":"voice_join"})"});
    EXPECT_EQ(queued_frames(app_.audio), 0u) << "no cue while deafened";
    EXPECT_TRUE(app_.audio.deafened->load());
    EXPECT_TRUE(app_.audio.running->load());

    join_voice(app_, "c-w");
    EXPECT_EQ(sent().size(), 1u) << "switching rooms sends only the new join";

    struct Case {
        const char* name;
        std::optional<std::string> selected_server;
        MainView before, after;
    };
    // Only the voice view is replaced on leaving. The selected id alone decides between Chat and
    // Friends, since this test puts no server in the list.
    const Case cases[] = {
        {"voice view with a server", "s-1", MainView::Voice, MainView::Chat},
        {"voice view at home", std::nullopt, MainView::Voice, MainView::Friends},
        {"another view stays", "s-1", MainView::Discover, MainView::Discover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set directly, so there is no join text in the outbox and the first sent() holds just the
        // leave. That call also empties the outbox for the second leave_voice, which finds no
        // room.
        app_.voice_channel_id = "c-w";
        app_.selected_server_id = c.selected_server;
        app_.view = c.before;
        leave_voice(app_);
        EXPECT_EQ(sent(), Strings{R"({"type":"voice_leave"})"});
        EXPECT_EQ(app_.view, c.after);
        EXPECT_FALSE(app_.voice_channel_id);
        leave_voice(app_);
        EXPECT_TRUE(sent().empty()) << "not in a room: nothing";
    }
}

TEST_F(Actions, PlaybackQueueBounds) {
    AudioEngine audio;
    play_cue(audio, kJoinCueTones, kJoinCueMs);
    ASSERT_EQ(queued_frames(audio), 5u);
    // Four frames of 640 take 2560 of the samples. The remaining 320 fill half of the fifth, whose
    // second half must be zero so that no stray sound follows the cue.
    const AudioFrame& last = audio.playback_queue->frames.back();
    EXPECT_TRUE(std::all_of(last.begin() + 320, last.end(), [](std::int16_t s) { return s == 0; }))
        << "2880 samples: the fifth frame holds 320 and silence";
    // Empties the queue; the next count is therefore 2 and not 5 + 2.
    stop_audio(audio);

    std::string bytes(641, static_cast<char>(0x10));
    play_remote_audio(audio, base64_encode(bytes), 16000);
    EXPECT_EQ(queued_frames(audio), 2u) << "641 samples: two frames";
    // Fifty more chunks on top of the two waiting frames push the queue to its bound, where the
    // count stays.
    for (int i = 0; i < 50; ++i) play_remote_audio(audio, base64_encode(std::string(640, '\x20')), 16000);
    EXPECT_EQ(queued_frames(audio), kMaxQueuedRemoteFrames);
    play_remote_audio(audio, "not base64!", 16000);
    EXPECT_EQ(queued_frames(audio), kMaxQueuedRemoteFrames);
    // The flag is set before the queue is emptied, so a frame counted at the end could only come
    // from the two calls made while deafened: one for remote sound, one for a cue.
    audio.deafened->store(true);
    stop_audio(audio);
    play_remote_audio(audio, base64_encode(bytes), 16000);
    play_cue(audio, kCallCueTones, kCallCueMs);
    EXPECT_EQ(queued_frames(audio), 0u) << "nothing is queued while deafened";
}

}  // namespace
}  // namespace halvic
