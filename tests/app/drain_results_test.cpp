// Results of the workspace, message, image and update jobs, and the expiry of typing
// entries and the toast at the end of each drain.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/actions.h"
#include "app_fixture.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::ids;
using testing::message;
using Strings = std::vector<std::string>;

// Stands in for the window toolkit and records each call, so a test can compare what the drain
// asked for. Tests keep their own shared pointer to it, because they read the records after
// handing it to the app.
class FakeToolkit final : public ToolkitOutput {
public:
    void copy_to_clipboard(std::string text) override { clipboard.push_back(std::move(text)); }
    std::uint64_t load_texture(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                               std::uint32_t height) override {
        // One line per load in the form "name WxH bytes", so 2 by 3 pixels with four bytes each
        // end in "2x3 24".
        loaded.push_back(name + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                         std::to_string(rgba.size()));
        // Handle 0 means no texture, so the counter is raised before it is returned and the first
        // handle is 1. A refused load does not use up a number.
        return refuse ? 0 : ++next_handle;
    }
    void release_texture(std::uint64_t handle) override { released.push_back(handle); }

    Strings clipboard, loaded;
    std::vector<std::uint64_t> released;
    std::uint64_t next_handle = 0;
    bool refuse = false;  // load_texture gives no texture
};

class DrainResults : public AppTest {
protected:
    // Nothing here deletes the file, so once written it counts for the rest of the test. A test
    // that asks in several rounds has to remove it in between, as LeavingAServer does.
    bool cache_exists() {
        files_written();
        return std::filesystem::exists(workspace_cache_path(environment_));
    }
};

// The results go into the channel directly, so that all three wait before a single drain. A later
// notice replaces the toast of an earlier one, hence "zweite" on the toast shows the order.
TEST_F(DrainResults, ResultsWaitingBetweenFramesAreAllAppliedInArrivalOrder) {
    app_.jobs.result_sender.send(JobResult::Notice{"erste"});
    app_.jobs.result_sender.send(JobResult::DiscoverLoaded{{HalvicDiscoverServer{}}});
    app_.jobs.result_sender.send(JobResult::Notice{"zweite"});
    drain_job_results(app_);
    EXPECT_EQ(toast_text(), "zweite");
    EXPECT_EQ(app_.discover_servers.size(), 1u);
    EXPECT_FALSE(app_.results_rx.try_receive());
}

TEST_F(DrainResults, MessagePages) {
    struct Case {
        const char* name;
        std::optional<std::string> open_channel;
        Strings shown;
        // The fields are the channel, its messages, whether this is an older page, and whether
        // there are still more to fetch.
        JobResult::MessagesLoaded page;
        Strings shown_after;
        bool has_more_after;
        bool scrolls;
    };
    // A page counts only if its channel is the open one. For the older page, m-3 is already shown
    // and is dropped; m-1 and m-2 keep their order and go before m-3 and m-4. Only the newest page
    // scrolls down; an older one must leave the reader's place alone.
    const Case cases[] = {
        {"no channel open: discarded", std::nullopt, {}, {"c-1", {message("m-1", "c-1")}, false, true}, {}, false, false},
        {"another channel: discarded", "c-2", {"m-9"}, {"c-1", {message("m-1", "c-1")}, false, true}, {"m-9"}, false,
         false},
        {"newest page replaces and scrolls", "c-1", {"m-9"},
         {"c-1", {message("m-1", "c-1"), message("m-2", "c-1")}, false, true}, {"m-1", "m-2"}, true, true},
        {"older page goes in front without the ids shown", "c-1", {"m-3", "m-4"},
         {"c-1", {message("m-1", "c-1"), message("m-3", "c-1"), message("m-2", "c-1")}, true, true},
         {"m-1", "m-2", "m-3", "m-4"}, true, false},
        {"older page all shown: list stays, has_more still follows", "c-1", {"m-1", "m-2"},
         {"c-1", {message("m-2", "c-1"), message("m-1", "c-1")}, true, false}, {"m-1", "m-2"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_.selected_channel_id = c.open_channel;
        app_.messages.clear();
        for (const auto& id : c.shown) app_.messages.push_back(message(id, c.open_channel.value_or("")));
        // Both flags start as false, so a true afterwards can only come from the page. The two
        // discarded pages carry a true has_more, which must not get through.
        app_.has_more = false;
        app_.scroll_to_bottom = false;
        deliver(c.page);
        EXPECT_EQ(ids(app_.messages), c.shown_after);
        EXPECT_EQ(app_.has_more, c.has_more_after);
        EXPECT_EQ(app_.scroll_to_bottom, c.scrolls);
    }
}

TEST_F(DrainResults, PinsAndMembersOnlyForWhatIsStillOpen) {
    app_.selected_channel_id = "c-1";
    app_.selected_server_id = "s-1";
    // These answer requests for a channel and a server the user has since left; applying them
    // would show foreign pins and members beside the open channel.
    deliver(JobResult::PinsLoaded{"c-2", {message("m-x", "c-2")}});
    deliver(JobResult::MembersLoaded{"s-2", {HalvicUser{}}});
    EXPECT_TRUE(app_.pins.empty());
    EXPECT_TRUE(app_.members.empty());
    deliver(JobResult::PinsLoaded{"c-1", {message("m-p", "c-1")}});
    deliver(JobResult::MembersLoaded{"s-1", {HalvicUser{}, HalvicUser{}}});
    EXPECT_EQ(ids(app_.pins), Strings{"m-p"});
    EXPECT_EQ(app_.members.size(), 2u);
}

// Each search gets the next number, and its answer carries that number back. Only an answer with
// the latest number, here 2, is shown, so the reply to search 1 cannot overwrite the newer list
// although it arrives last.
TEST_F(DrainResults, OnlyTheNewestSearchIsShown) {
    start_search(app_, "alt", std::nullopt, std::nullopt);
    start_search(app_, "neu", "s-1", std::nullopt);
    EXPECT_EQ(starter_->names(), (Strings{"search 1 alt", "search 2 neu"}));
    deliver(JobResult::SearchLoaded{{message("m-neu", "c-1")}, 2});
    deliver(JobResult::SearchLoaded{{message("m-alt", "c-1")}, 1});  // late answer to the older query
    EXPECT_EQ(ids(app_.search_results), Strings{"m-neu"});
}

TEST_F(DrainResults, Uploads) {
    HalvicAttachment file;
    file.id = "f-1";
    // No upload is counted yet, so this result would take an unsigned counter below zero and wrap
    // it to a huge number if the drain did not stop at 0.
    deliver(JobResult::UploadFinished{file});
    EXPECT_EQ(app_.pending_uploads, 0u) << "never below 0";
    EXPECT_EQ(app_.pending_attachments.size(), 1u);
    app_.pending_uploads = 2;
    // A failed upload also ends one pending upload, 2 to 1, but adds no attachment and shows its
    // message instead.
    deliver(JobResult::UploadFinished{fail_with("Datei zu groß.")});
    EXPECT_EQ(app_.pending_uploads, 1u);
    EXPECT_EQ(app_.pending_attachments.size(), 1u);
    EXPECT_EQ(toast_text(), "Datei zu groß.");
}

// A server is matched by its id. A known one is replaced where it stands and starts no job; an
// unknown one is added at the end, selected and opened.
TEST_F(DrainResults, ArrivingServers) {
    sign_in();
    app_.servers = {testing::server("s-1"), testing::server("s-2")};
    app_.selected_server_id = "s-2";
    app_.selected_channel_id = "c-kept";

    HalvicServer renamed = testing::server("s-1");
    renamed.name = "Neu";
    deliver(JobResult::ServerLoaded{renamed});
    EXPECT_EQ(app_.servers[0].name, "Neu");
    EXPECT_EQ(app_.selected_server_id, "s-2") << "a known server keeps the selection";
    EXPECT_TRUE(starter_->jobs.empty());
    EXPECT_TRUE(cache_exists());

    // The voice channel comes first in the list, yet the text channel is the one opened: the
    // choice goes by kind and not by position.
    deliver(JobResult::ServerLoaded{testing::server(
        "s-3", {testing::channel("c-v", "voice", "s-3"), testing::channel("c-t", "text", "s-3")})});
    ASSERT_EQ(app_.servers.size(), 3u);
    EXPECT_EQ(app_.servers[2].id, "s-3");
    EXPECT_EQ(app_.selected_server_id, "s-3");
    EXPECT_EQ(app_.selected_channel_id, "c-t");
    // Opening starts the jobs in this order: the members of the server, then the messages of the
    // channel, then its read mark.
    EXPECT_EQ(starter_->names(), (Strings{"members s-3", "messages c-t", "mark_read c-t"}));
}

// The server list and the channel are handled apart. An unknown server is not added to the list,
// unlike with ServerLoaded, but its new channel is still opened.
TEST_F(DrainResults, ChannelCreatedForAnUnknownServerStillOpensTheChannel) {
    sign_in();
    app_.servers = {testing::server("s-1")};
    deliver(JobResult::ChannelCreated{testing::server("s-9"), testing::channel("c-new", "text", "s-9")});
    EXPECT_EQ(app_.servers.size(), 1u);
    EXPECT_EQ(app_.selected_channel_id, "c-new");
    EXPECT_EQ(app_.view, MainView::Chat);
    EXPECT_FALSE(cache_exists()) << "channel creation does not write the cache";

    HalvicServer grown = testing::server("s-1", {testing::channel("c-a", "text", "s-1")});
    // Without a channel in the result only the known server is replaced, and the channel opened
    // before stays selected.
    deliver(JobResult::ChannelCreated{grown, std::nullopt});
    EXPECT_EQ(app_.servers[0].channels.size(), 1u);
    EXPECT_EQ(app_.selected_channel_id, "c-new");
}

TEST_F(DrainResults, LeavingAServer) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        bool selection_cleared;
    };
    const Case cases[] = {{"the selected one", "s-1", true}, {"another one", "s-2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in();
        files_written();
        // The round before has written the cache. Without removing it, the check at the end would
        // pass even if this round wrote nothing.
        std::filesystem::remove(workspace_cache_path(environment_));
        // The id s-1 is in the list twice: every entry with the id must go, not just the first.
        app_.servers = {testing::server("s-1"), testing::server("s-2"), testing::server("s-1")};
        app_.selected_server_id = c.selected;
        app_.selected_channel_id = "c-x";
        app_.view = MainView::Chat;
        app_.inspector = InspectorMode::Members;
        app_.messages = {message("m-1", "c-x")};
        deliver(JobResult::ServerLeft{"s-1"});
        ASSERT_EQ(app_.servers.size(), 1u);
        EXPECT_EQ(app_.servers[0].id, "s-2");
        // The negated optional is true when nothing is selected, so it compares directly with the
        // expected flag. Only leaving the selected server resets the channel, the view and the
        // inspector.
        EXPECT_EQ(!app_.selected_server_id, c.selection_cleared);
        EXPECT_EQ(!app_.selected_channel_id, c.selection_cleared);
        EXPECT_EQ(app_.view, c.selection_cleared ? MainView::Friends : MainView::Chat);
        EXPECT_EQ(app_.inspector, c.selection_cleared ? InspectorMode::None : InspectorMode::Members);
        EXPECT_EQ(app_.messages.size(), 1u) << "messages stay";
        EXPECT_TRUE(cache_exists());
    }
}

// A conversation already in the list keeps its place; a new one goes to the front. Either way it
// is opened, which drops the server selection and fetches and marks its messages.
TEST_F(DrainResults, OpenedConversationReplacesInPlaceOrGoesFirstAndIsOpened) {
    sign_in();
    app_.dms = {testing::dm("d-1"), testing::dm("d-2", 4)};
    app_.selected_server_id = "s-1";
    // The delivered copy still carries 4 unread messages, so the 0 expected below comes from
    // opening the conversation and not from the result.
    HalvicDm fresh = testing::dm("d-2", 4);
    fresh.name = "Mara";
    deliver(JobResult::DmOpened{fresh});
    ASSERT_EQ(app_.dms.size(), 2u);
    EXPECT_EQ(app_.dms[1].name, "Mara");
    EXPECT_EQ(app_.dms[1].unread_count, 0u);
    EXPECT_FALSE(app_.selected_server_id);
    EXPECT_EQ(app_.selected_channel_id, "d-2");

    deliver(JobResult::DmOpened{testing::dm("d-3")});
    EXPECT_EQ(app_.dms[0].id, "d-3");
    EXPECT_EQ(starter_->names(), (Strings{"messages d-2", "mark_read d-2", "messages d-3", "mark_read d-3"}));
}

// Answers can still arrive after the user has signed out. They must neither bring back parts of
// the old workspace, write it to the cache, send over the realtime connection nor start a job.
TEST_F(DrainResults, WorkspaceAndRealtimeResultsAreIgnoredOnceSignedOut) {
    HalvicUser late_user;
    late_user.id = "u-late";
    const std::vector<std::pair<const char*, JobResult>> cases = [&] {
        std::vector<std::pair<const char*, JobResult>> out;
        out.emplace_back("ProfileSaved", JobResult::ProfileSaved{late_user});
        out.emplace_back("FriendsLoaded", JobResult::FriendsLoaded{{HalvicFriend{}}});
        out.emplace_back("ServerLoaded", JobResult::ServerLoaded{testing::server("s-late")});
        out.emplace_back("ServerLeft", JobResult::ServerLeft{"s-late"});
        out.emplace_back("DmOpened", JobResult::DmOpened{testing::dm("d-late")});
        out.emplace_back("RealtimeConnected", JobResult::RealtimeConnected{true});
        out.emplace_back("RealtimeEvent", JobResult::RealtimeEvent{json::Value::parse(R"({"type":"hello"})")});
        return out;
    }();
    for (const auto& [name, result] : cases) {
        SCOPED_TRACE(name);
        app_.signed_in = false;
        app_.voice_channel_id = "c-voice";  // would make a reconnect send "voice_join"
        // deliver is given a copy to move from, as the table itself is const.
        JobResult copy = result;
        deliver(std::move(copy));
        EXPECT_FALSE(app_.user);
        EXPECT_TRUE(app_.servers.empty());
        EXPECT_TRUE(app_.friends.empty());
        EXPECT_TRUE(app_.dms.empty());
        EXPECT_FALSE(app_.selected_channel_id);
        EXPECT_FALSE(app_.realtime_connected);
        EXPECT_FALSE(cache_exists());
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(starter_->jobs.empty());
    }
    // Signed in, the same results do apply.
    sign_in();
    deliver(JobResult::FriendsLoaded{{HalvicFriend{}}});
    EXPECT_EQ(app_.friends.size(), 1u);
    EXPECT_TRUE(cache_exists());
    deliver(JobResult::ProfileSaved{late_user});
    EXPECT_EQ(app_.user->id, "u-late");
}

// The voice room is joined again only on a change from disconnected to connected, and only while a
// voice channel is set. The connection state therefore has to be remembered between results.
TEST_F(DrainResults, ReconnectingRejoinsTheVoiceRoomOnce) {
    sign_in();
    deliver(JobResult::RealtimeConnected{true});
    deliver(JobResult::RealtimeConnected{false});
    deliver(JobResult::RealtimeConnected{true});
    EXPECT_TRUE(sent().empty()) << "not in a voice room";

    // The connection is already up at this point, so setting the channel now gives a room without
    // a change of state; the next result, true after true, must send nothing.
    app_.voice_channel_id = "c-voice";
    app_.muted = true;
    deliver(JobResult::RealtimeConnected{true});
    EXPECT_TRUE(sent().empty()) << "true after true is no reconnect";
    deliver(JobResult::RealtimeConnected{false});
    EXPECT_FALSE(app_.realtime_connected);
    deliver(JobResult::RealtimeConnected{true});
    EXPECT_TRUE(app_.realtime_connected);
    // The message carries the current mute state, so the user does not come back unmuted. The text
    // is compared exactly, with the keys in alphabetical order.
    EXPECT_EQ(sent(), Strings{R"({"channel_id":"c-voice","deafened":false,"muted":true,"native_audio":true,"type":"voice_join"})"});
}

TEST_F(DrainResults, InviteLinkGoesToTheClipboardWithANotice) {
    auto toolkit = std::make_shared<FakeToolkit>();
    app_.toolkit = toolkit;
    deliver(JobResult::InviteLinkCreated{"https://halvic.example/invite/ABC"});
    // Only the bare link is copied; the words around it belong to the toast.
    EXPECT_EQ(toolkit->clipboard, Strings{"https://halvic.example/invite/ABC"});
    EXPECT_EQ(toast_text(), "Einladungslink kopiert: https://halvic.example/invite/ABC");
}

// The first load gets handle 1 and the reload of the same address handle 2. The entry then points
// to 2, and 1 must be released exactly once, or the toolkit would keep a texture that nothing
// refers to.
TEST_F(DrainResults, ImagesBecomeTexturesAndAReloadReleasesTheOldOne) {
    auto toolkit = std::make_shared<FakeToolkit>();
    app_.toolkit = toolkit;
    // The buffer is width times height times four bytes, here 2 * 3 * 4 = 24.
    deliver(JobResult::ImageLoaded{"https://a/1.png", std::vector<std::uint8_t>(2 * 3 * 4), 2, 3});
    deliver(JobResult::ImageLoaded{"https://a/1.png", std::vector<std::uint8_t>(4), 1, 1});
    EXPECT_EQ(toolkit->loaded, (Strings{"https://a/1.png 2x3 24", "https://a/1.png 1x1 4"}));
    EXPECT_EQ(toolkit->released, std::vector<std::uint64_t>{1});
    ASSERT_EQ(app_.textures.count("https://a/1.png"), 1u);
    EXPECT_EQ(app_.textures["https://a/1.png"].handle, 2u);
    deliver(JobResult::ImageFailed{"https://a/2.png"});
    EXPECT_EQ(app_.failed_images, (std::set<std::string>{"https://a/2.png"}));
}

// Pixels the toolkit refuses make the picture a failed one, not one fetched again and
// again; a texture let go far from the view comes back under a new handle.
TEST_F(DrainResults, ARefusedTextureCountsAsFailedAndALetGoOneComesBack) {
    auto toolkit = std::make_shared<FakeToolkit>();
    app_.toolkit = toolkit;
    toolkit->refuse = true;
    deliver(JobResult::ImageLoaded{"https://a/1.png", std::vector<std::uint8_t>(4), 1, 1});
    EXPECT_TRUE(app_.textures.empty());
    EXPECT_EQ(app_.failed_images, (std::set<std::string>{"https://a/1.png"}));

    toolkit->refuse = false;
    // An entry with handle 0 stands for a texture that was let go but whose size is still known.
    // The reload fills in the new handle and replaces the size 960 by 960 with 2 by 2.
    app_.textures["https://a/2.png"] = ImageTexture{0, 960, 960};
    deliver(JobResult::ImageLoaded{"https://a/2.png", std::vector<std::uint8_t>(2 * 2 * 4), 2, 2});
    EXPECT_TRUE(toolkit->released.empty());  // nothing to release for a let-go texture
    // The handle is 1 although this is the second load, because the refused one was given no
    // number.
    EXPECT_EQ(app_.textures["https://a/2.png"].handle, 1u);
    EXPECT_EQ(app_.textures["https://a/2.png"].width, 2u);
}

// The status line follows every outcome. A toast for "up to date" or a failure appears only if the
// user asked for the check, while a found update is announced even after a silent one.
TEST_F(DrainResults, ReleaseCheckOutcomes) {
    struct Case {
        const char* name;
        bool manual;
        // A failure is held as a plain string with the message to show, next to the types for an
        // up-to-date program and a found update.
        UpdateOutcome outcome;
        std::string status;
        std::optional<std::string> toast;
        bool ready;
    };
    const Case cases[] = {
        {"silent, up to date", false, UpdateUpToDate{}, "Aktuell (v5.0.0)", std::nullopt, false},
        {"manual, up to date", true, UpdateUpToDate{}, "Aktuell (v5.0.0)", "Halvic v5.0.0 ist auf dem neuesten Stand.",
         false},
        {"silent, failed", false, std::string("Ungültiges Release-Manifest."), "Ungültiges Release-Manifest.",
         std::nullopt, false},
        {"manual, failed", true, std::string("Server nicht erreichbar."), "Server nicht erreichbar.",
         "Server nicht erreichbar.", false},
        {"silent, found", false, ReadyUpdate{"5.1.0", "/tmp/Halvic.new.exe"}, "Update v5.1.0 bereit",
         "Update v5.1.0 bereit zur Installation.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toast and update are cleared and the busy flag is set before each case, so nothing
        // checked below can be left over from the case before.
        app_.toast.reset();
        app_.ready_update.reset();
        app_.update_busy = true;
        deliver(JobResult::UpdateChecked{c.manual, c.outcome});
        EXPECT_FALSE(app_.update_busy);
        EXPECT_EQ(app_.update_status, c.status);
        EXPECT_EQ(toast_text(), c.toast);
        EXPECT_EQ(app_.ready_update.has_value(), c.ready);
    }
    // The last case is the one with a found update, and nothing clears it after the loop, so its
    // contents can be compared here.
    EXPECT_EQ(app_.ready_update, (ReadyUpdate{"5.1.0", "/tmp/Halvic.new.exe"}));
}

// The two limits differ at the boundary: a toast still stays at exactly 3.6 s and goes 1 ns later,
// while a typing entry is already gone at exactly 4.0 s. Nothing is queued here, so the expiry
// runs in a drain without results too.
TEST_F(DrainResults, TypingEntriesAndTheToastExpireAtTheirBoundaries) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds age;
        bool typing_stays;
        bool toast_stays;
    };
    const Case cases[] = {
        {"fresh", 0ns, true, true},
        {"3.6 s exactly", 3600ms, true, true},
        {"just over 3.6 s", 3600ms + 1ns, true, false},
        {"3.999 s", 3999ms, true, false},
        {"4.0 s", 4000ms, false, false},
        {"set in the future", -1s, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_.typing.clear();
        // A negative age gives a stamp after now_, here by 1 s. Such an entry counts as fresh and
        // is not dropped.
        const Instant stamp = now_ - c.age;
        app_.typing["u-1"] = TypingEntry{"Mara", stamp};
        app_.toast = Toast{"Hinweis", stamp};
        drain_job_results(app_);
        EXPECT_EQ(app_.typing.count("u-1") == 1, c.typing_stays);
        EXPECT_EQ(app_.toast.has_value(), c.toast_stays);
    }
}

TEST_F(DrainResults, AToastShownByAResultRunsOutWithTheClock) {
    deliver(JobResult::Notice{"Gespeichert."});
    // The toast is stamped with the test clock when the notice is applied, so this lands exactly
    // on the limit, where it still shows. One more millisecond and a further drain remove it.
    advance(3600ms);
    drain_job_results(app_);
    EXPECT_EQ(toast_text(), "Gespeichert.");
    advance(1ms);
    drain_job_results(app_);
    EXPECT_FALSE(app_.toast);
}

}  // namespace
}  // namespace halvic
