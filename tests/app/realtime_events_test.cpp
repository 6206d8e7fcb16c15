// Realtime events: every type with its guards, as the drain hands them over.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app_fixture.h"
#include "audio/audio_control.h"
#include "audio/playback_samples.h"
#include "platform/base64.h"

namespace halvic {
namespace {

using testing::AppTest;
using testing::ids;
using testing::message;
using testing::queued_frames;
using Strings = std::vector<std::string>;

// A message as the service writes it into an event.
std::string message_json(const std::string& id, const std::string& channel_id, const std::string& author_id) {
    // The ids are spliced in unescaped, so they must be plain text without quotes or backslashes.
    // Only the message object is closed here; a caller that embeds it adds the event's own closing
    // brace.
    return R"({"id":")" + id + R"(","channel_id":")" + channel_id + R"(","author":{"id":")" + author_id +
           R"(","username":"x","display_name":"X"},"content":"Hallo","created_at":1})";
}

// Each test starts signed in as "u-me", so an event carrying that user id counts as the user's
// own.
class RealtimeEvents : public AppTest {
protected:
    void SetUp() override { sign_in("u-me"); }
};

TEST_F(RealtimeEvents, OnlyExactTypesOfObjectEventsCount) {
    // Each text misses a valid event in one way: an array around a valid hello, a bare number, a
    // type that is no text, another key, other capitals, a trailing space. The last would end the
    // session if case were ignored, which is why signed_in is checked beside realtime_connected.
    for (const char* text : {R"([{"type":"hello"}])", R"(42)", R"({"type":1})", R"({"kind":"hello"})",
                             R"({"type":"Hello"})", R"({"type":"hello "})", R"({"type":"SESSION_REVOKED"})"}) {
        SCOPED_TRACE(text);
        event(text);
        EXPECT_FALSE(app_.realtime_connected);
        EXPECT_TRUE(app_.signed_in);
    }
}

TEST_F(RealtimeEvents, HelloMarksTheConnectionUpAndReplacesVoiceRoomsWhenTheyRead) {
    // A room known from before, to tell replacing from merging: after the hello only "c-1" may be
    // left.
    app_.voice_rooms["c-alt"] = {};
    event(R"({"type":"hello","voice_rooms":{"c-1":[{"user_id":"u-mara"}]}})");
    EXPECT_TRUE(app_.realtime_connected);
    ASSERT_EQ(app_.voice_rooms.size(), 1u);
    EXPECT_EQ(app_.voice_rooms["c-1"].at(0).user_id, "u-mara");

    // Cleared by hand, so the next hello has to set it again itself.
    app_.realtime_connected = false;
    // One bad participant makes the whole set unreadable: "c-2" would read, but it is not taken
    // over either, and "c-1" from the first hello stays.
    event(R"({"type":"hello","voice_rooms":{"c-2":[],"c-3":[{"user_id":5}]}})");
    EXPECT_TRUE(app_.realtime_connected) << "up even when the rooms do not read";
    EXPECT_EQ(app_.voice_rooms.count("c-1"), 1u);
    // An empty object does read, so it replaces the rooms with none; only unreadable rooms keep
    // the old ones.
    event(R"({"type":"hello","voice_rooms":{}})");
    EXPECT_TRUE(app_.voice_rooms.empty());
}

TEST_F(RealtimeEvents, Typing) {
    struct Case {
        const char* name;
        std::optional<std::string> open_channel;
        std::string event;
        bool adds;
    };
    // Only the first case passes every guard. The last sends an empty channel_id while no channel
    // is open, so a missing selection must not be treated as equal to an empty id.
    const Case cases[] = {
        {"another user in the open channel", "c-1",
         R"({"type":"typing","channel_id":"c-1","user_id":"u-mara","display_name":"Mara"})", true},
        {"the own user", "c-1", R"({"type":"typing","channel_id":"c-1","user_id":"u-me","display_name":"Ich"})", false},
        {"another channel", "c-1", R"({"type":"typing","channel_id":"c-2","user_id":"u-mara","display_name":"Mara"})",
         false},
        {"empty name", "c-1", R"({"type":"typing","channel_id":"c-1","user_id":"u-mara","display_name":""})", false},
        {"name missing", "c-1", R"({"type":"typing","channel_id":"c-1","user_id":"u-mara"})", false},
        {"name not a text", "c-1", R"({"type":"typing","channel_id":"c-1","user_id":"u-mara","display_name":7})",
         false},
        {"no channel open", std::nullopt, R"({"type":"typing","channel_id":"","user_id":"u-mara","display_name":"M"})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries are keyed by user id and would otherwise carry over from the case before, hiding
        // an event that adds nothing.
        app_.typing.clear();
        app_.selected_channel_id = c.open_channel;
        event(c.event);
        EXPECT_EQ(app_.typing.size(), c.adds ? 1u : 0u);
        if (c.adds) {
            EXPECT_EQ(app_.typing["u-mara"].display_name, "Mara");
            // The start time is the fixture's now_, not a fresh reading of the clock, so it can be
            // compared exactly.
            EXPECT_EQ(app_.typing["u-mara"].since, now_);
        }
    }
}

TEST_F(RealtimeEvents, VoiceAudioPlaysOnlyForTheJoinedRoomFromOthers) {
    // 320 distinct mu-law bytes: at 16 kHz one frame with 320 zeros at its end, at 8 kHz
    // each sample twice.
    std::string bytes;
    // The values run from 0 to 127 and start again, so neighbouring bytes always differ. Two equal
    // neighbours in the decoded frame can then only come from doubling.
    for (int i = 0; i < 320; ++i) bytes.push_back(static_cast<char>(i % 128));
    const std::string payload = base64_encode(bytes);
    // Left without its closing brace, so that a case can end it with "}" or add an "sr" member
    // first. The cases that change another member write out the whole event.
    const std::string base = R"({"type":"voice_audio","channel_id":"c-v","from_user_id":"u-mara","ulaw":")" + payload + R"(")";
    struct Case {
        const char* name;
        std::optional<std::string> joined;
        std::string event;
        std::size_t frames;
        bool resampled;
    };
    // An "sr" that is negative, fractional or a text does not drop the audio: it still gives one
    // frame, played as if "sr" were missing. Only the room, the sender and an unreadable "ulaw"
    // decide whether anything is queued.
    const Case cases[] = {
        {"not in a room", std::nullopt, base + "}", 0, false},
        {"another room", "c-other", base + "}", 0, false},
        {"own audio", "c-v",
         R"({"type":"voice_audio","channel_id":"c-v","from_user_id":"u-me","ulaw":")" + payload + R"("})", 0, false},
        {"ulaw not a text", "c-v", R"({"type":"voice_audio","channel_id":"c-v","from_user_id":"u-mara","ulaw":1})", 0,
         false},
        {"sr missing", "c-v", base + "}", 1, false},
        {"sr 8000", "c-v", base + R"(,"sr":8000})", 1, true},
        {"sr negative", "c-v", base + R"(,"sr":-8000})", 1, false},
        {"sr fractional", "c-v", base + R"(,"sr":8000.5})", 1, false},
        {"sr a text", "c-v", base + R"(,"sr":"8000"})", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the queue, so the count below belongs to this case's event alone.
        stop_audio(app_.audio);
        app_.voice_channel_id = c.joined;
        event(c.event);
        // An assertion that ends the test, because front() on an empty queue below would be
        // undefined.
        ASSERT_EQ(queued_frames(app_.audio), c.frames);
        if (c.frames == 0) continue;
        const AudioFrame& frame = app_.audio.playback_queue->frames.front();
        // At 8 kHz byte n fills samples 2n and 2n+1, so samples 2 and 3 both come from byte 1. At
        // 16 kHz they come from bytes 2 and 3, which differ.
        EXPECT_EQ(frame[2] == frame[3], c.resampled);
        // Doubling turns 320 bytes into 640 samples, so the last one, 639, comes from byte 319,
        // whose value is 319 % 128 = 63 and does not decode to zero. Without doubling the bytes
        // end at sample 319 and the rest is padding.
        EXPECT_EQ(frame[639] != 0, c.resampled) << "at 16 kHz the second half is silence";
    }
}

TEST_F(RealtimeEvents, VoiceAudioPlaysAtItsSrOrAtSixteenKilohertz) {
    // Through the event, as the service sends it: "sr" as JSON, and the rate it plays at.
    struct Case {
        const char* sr;  // the member's JSON, or empty for none
        std::uint32_t plays_at;
    };
    constexpr std::uint32_t kMaxRate = std::numeric_limits<std::uint32_t>::max();
    // Any integer that fits 64 bits unsigned is cut to its low 32 bits, with no check of the
    // range: 4294983296 - 4294967296 = 16000. A "0" is therefore handed on as 0 and does not
    // become the default. Everything else, including the float notation 1e4 and an integer too
    // large for 64 bits, plays at 16000.
    const Case cases[] = {
        {"", 16000},
        {"0", 0},
        {"1", 1},
        {"7999", 7999},
        {"8000", 8000},
        {"48000", 48000},
        {"48001", 48001},
        {"4294967295", kMaxRate},
        // Beyond 32 bits: the low 32 bits.
        {"4294967296", 0},
        {"4294983296", 16000},
        {"4295015296", 48000},
        {"18446744073709551615", kMaxRate},
        {"100000000000000000000", 16000},  // beyond 64 bits: no integer
        {"-16000", 16000},
        {"1e4", 16000},
        {"8000.5", 16000},
        {"\"8000\"", 16000},
        {"null", 16000},
    };
    app_.voice_channel_id = "c-v";
    const std::string ulaw = base64_encode(testing::counting_bytes(640));
    for (const Case& c : cases) {
        // An empty string's first character is its terminating zero, so *c.sr is false just for
        // the case without the member.
        SCOPED_TRACE(std::string("sr ") + (*c.sr ? c.sr : "missing"));
        stop_audio(app_.audio);
        std::string text = R"({"type":"voice_audio","channel_id":"c-v","from_user_id":"u-mara","ulaw":")" + ulaw + "\"";
        if (*c.sr) text += std::string(R"(,"sr":)") + c.sr;
        event(text + "}");
        // The queue holds samples, not the rate they were made for. The expected samples therefore
        // come from playing the same bytes directly at plays_at, on a new engine for each case so
        // that nothing is left over from the one before.
        AudioEngine direct;
        play_remote_audio(direct, ulaw, c.plays_at);
        EXPECT_EQ(testing::queued_samples(app_.audio), testing::queued_samples(direct));
    }
}

TEST_F(RealtimeEvents, VoiceCuePlaysAlwaysAndNamesTheSenderWhenItCan) {
    // No room is joined in this test, yet the cue plays: unlike voice_audio, it is not tied to a
    // channel.
    event(R"({"type":"voice_cue","display_name":"Mara","cue":"Ping"})");
    EXPECT_EQ(queued_frames(app_.audio), 5u);
    EXPECT_EQ(toast_text(), "Mara \u00B7 Ping");
    // Removes the first toast, so that one found after the next event could only come from that
    // event.
    app_.toast.reset();
    event(R"({"type":"voice_cue","display_name":"Mara"})");
    // The queue is not emptied in between: five frames from each event make ten. The missing "cue"
    // text costs only the toast, not the sound.
    EXPECT_EQ(queued_frames(app_.audio), 10u);
    EXPECT_FALSE(app_.toast);
}

TEST_F(RealtimeEvents, VoiceKickedStopsAudioWithoutLeaveMessage) {
    // Joining records a voice_join message, and sent() hands over what was recorded and forgets
    // it. The call before the event discards the join, so the later check sees only what the kick
    // itself sends.
    join_voice(app_, "c-v");
    // Set to the voice view beforehand, to show that being kicked does not move the user
    // elsewhere.
    app_.view = MainView::Voice;
    (void)sent();
    event(R"({"type":"voice_kicked","reason":"Du wurdest entfernt."})");
    EXPECT_FALSE(app_.voice_channel_id);
    EXPECT_FALSE(app_.audio.running->load());
    EXPECT_EQ(queued_frames(app_.audio), 0u);
    EXPECT_EQ(app_.view, MainView::Voice);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast_text(), "Du wurdest entfernt.");
}

TEST_F(RealtimeEvents, IncomingCalls) {
    struct Case {
        const char* name;
        std::optional<std::string> joined;
        std::string event;
        std::optional<std::string> ringing;
        std::string text;
    };
    // A missing name or a caller that is no object falls back to "Kontakt", but an empty name is a
    // readable text and is used as it stands, hence " ruft an". The case with "c-v" joined also
    // shows that being in another room does not stop the ringing; only the calling room itself
    // does.
    const Case cases[] = {
        {"named caller", std::nullopt, R"({"type":"call_incoming","channel_id":"d-1","caller":{"display_name":"Mara"}})",
         "d-1", "Mara ruft an"},
        {"caller without a name", std::nullopt, R"({"type":"call_incoming","channel_id":"d-1","caller":{}})", "d-1",
         "Kontakt ruft an"},
        {"caller with an empty name", std::nullopt,
         R"({"type":"call_incoming","channel_id":"d-1","caller":{"display_name":""}})", "d-1", " ruft an"},
        {"caller not an object", "c-v", R"({"type":"call_incoming","channel_id":"d-1","caller":"Mara"})", "d-1",
         "Kontakt ruft an"},
        {"the room the user is in", "d-1", R"({"type":"call_incoming","channel_id":"d-1","caller":{}})", std::nullopt,
         ""},
        {"channel not a text", std::nullopt, R"({"type":"call_incoming","channel_id":3})", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop_audio(app_.audio);
        // An id or text left from the case before would pass for a new call in the cases that must
        // stay silent.
        app_.incoming_call_id.reset();
        app_.call_text.clear();
        app_.voice_channel_id = c.joined;
        event(c.event);
        EXPECT_EQ(app_.incoming_call_id, c.ringing);
        EXPECT_EQ(app_.call_text, c.text);
        // The ring tone is seven frames long and is queued only together with incoming_call_id.
        EXPECT_EQ(queued_frames(app_.audio), c.ringing ? 7u : 0u);
    }
}

TEST_F(RealtimeEvents, VoiceRoomStateAndSpeaking) {
    event(R"({"type":"voice_room_state","channel_id":"c-v","participants":[{"user_id":"u-a"},{"user_id":"u-b"}]})");
    ASSERT_EQ(app_.voice_rooms["c-v"].size(), 2u);
    // Sets the flag of the one participant with that id. The next event has a "speaking" that is
    // no boolean and must leave "u-a" as it was.
    event(R"({"type":"voice_speaking","channel_id":"c-v","user_id":"u-b","speaking":true})");
    event(R"({"type":"voice_speaking","channel_id":"c-v","user_id":"u-a","speaking":"yes"})");
    EXPECT_FALSE(app_.voice_rooms["c-v"][0].speaking);
    EXPECT_TRUE(app_.voice_rooms["c-v"][1].speaking);
    // As in hello, one participant that does not read rejects the whole list, so both earlier
    // entries stay.
    event(R"({"type":"voice_room_state","channel_id":"c-v","participants":[{"user_id":false}]})");
    EXPECT_EQ(app_.voice_rooms["c-v"].size(), 2u) << "an unreadable list keeps the room";
    event(R"({"type":"voice_room_state","channel_id":"c-v","participants":[]})");
    // An empty list removes the room's entry altogether. This asks with count() because operator[]
    // would insert an empty room and hide the difference.
    EXPECT_EQ(app_.voice_rooms.count("c-v"), 0u);
}

TEST_F(RealtimeEvents, MessageCreated) {
    struct Case {
        const char* name;
        std::string event;
        Strings shown_after;
        bool scrolls;
        Strings jobs;
        std::uint64_t unread_projekte;
        Strings dms_after;
        bool typing_cleared;
    };
    const std::string open = message_json("m-new", "c-1", "u-mara");
    // The unread count rises from 2 to 3 only when three things hold: the server is held, the
    // channel is not the open one and the author is someone else. In the open channel the message
    // is added if its id is new, and mark_read starts in any case, even for a duplicate or an own
    // message.
    const Case cases[] = {
        {"new in the open channel", R"({"type":"message_created","server_id":"s-1","message":)" + open + "}",
         {"m-1", "m-new"}, true, {"mark_read c-1"}, 2, {"d-1", "d-2"}, true},
        {"already shown: no duplicate, no scroll, still read", R"({"type":"message_created","message":)" +
         message_json("m-1", "c-1", "u-mara") + "}", {"m-1"}, false, {"mark_read c-1"}, 2, {"d-1", "d-2"}, true},
        {"own message in the open channel is marked read too", R"({"type":"message_created","message":)" +
         message_json("m-own", "c-1", "u-me") + "}", {"m-1", "m-own"}, true, {"mark_read c-1"}, 2, {"d-1", "d-2"}, false},
        {"elsewhere on a held server counts", R"({"type":"message_created","server_id":"s-1","message":)" +
         message_json("m-p", "c-projekte", "u-mara") + "}", {"m-1"}, false, {}, 3, {"d-1", "d-2"}, false},
        {"elsewhere from the own user does not count", R"({"type":"message_created","server_id":"s-1","message":)" +
         message_json("m-p", "c-projekte", "u-me") + "}", {"m-1"}, false, {}, 2, {"d-1", "d-2"}, false},
        {"without server_id (a conversation) no server counts", R"({"type":"message_created","message":)" +
         message_json("m-p", "c-projekte", "u-mara") + "}", {"m-1"}, false, {}, 2, {"d-1", "d-2"}, false},
        {"server not held", R"({"type":"message_created","server_id":"s-x","message":)" +
         message_json("m-p", "c-projekte", "u-mara") + "}", {"m-1"}, false, {}, 2, {"d-1", "d-2"}, false},
        {"dm null still updates the open channel", R"({"type":"message_created","dm":null,"message":)" + open + "}",
         {"m-1", "m-new"}, true, {"mark_read c-1"}, 2, {"d-1", "d-2"}, true},
        {"dm moves its conversation to the front",
         R"({"type":"message_created","dm":{"id":"d-2","unread_count":1},"message":)" +
             message_json("m-d", "d-2", "u-mara") + "}",
         {"m-1"}, false, {}, 2, {"d-2", "d-1"}, false},
        {"unreadable message: nothing at all, not even the dm",
         R"({"type":"message_created","dm":{"id":"d-2"},"message":{"id":5}})", {"m-1"}, false, {}, 2, {"d-1", "d-2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All state is rebuilt for each case, since an event may change the messages, the order of
        // the conversations, the counts and the jobs together.
        starter_->jobs.clear();
        app_.servers = {testing::server("s-1")};
        app_.servers[0].unread_by_channel["c-projekte"] = 2;
        app_.dms = {testing::dm("d-1"), testing::dm("d-2")};
        app_.selected_channel_id = "c-1";
        app_.messages = {message("m-1", "c-1")};
        app_.scroll_to_bottom = false;
        app_.typing.clear();
        // The entry belongs to "u-mara", so the own message from "u-me" in the open channel leaves
        // it in place.
        app_.typing["u-mara"] = TypingEntry{"Mara", now_};
        event(c.event);
        EXPECT_EQ(ids(app_.messages), c.shown_after);
        EXPECT_EQ(app_.scroll_to_bottom, c.scrolls);
        EXPECT_EQ(starter_->names(), c.jobs);
        EXPECT_EQ(app_.servers[0].unread_by_channel["c-projekte"], c.unread_projekte);
        // The counted message raises only the unread number; its text "Hallo" adds no mention.
        EXPECT_TRUE(app_.servers[0].mentions_by_channel.empty());
        std::vector<std::string> dm_ids;
        for (const auto& d : app_.dms) dm_ids.push_back(d.id);
        EXPECT_EQ(dm_ids, c.dms_after);
        // The author's typing entry ends with a message in the open channel.
        EXPECT_EQ(app_.typing.count("u-mara") == 0, c.typing_cleared);
    }
}

TEST_F(RealtimeEvents, MarkReadCarriesBothTokens) {
    app_.selected_channel_id = "c-1";
    event(R"({"type":"message_created","message":)" + message_json("m-new", "c-1", "u-mara") + "}");
    // Compares the full request, where names() would show only the job and its channel. The tokens
    // are those the fixture's sign_in stores.
    EXPECT_EQ(starter_->requests, (std::vector<JobRequest>{JobRequest::MarkRead{"c-1", "session-1", "csrf-1"}}));
}

TEST_F(RealtimeEvents, ChangedAndDeletedMessages) {
    // The id "m-1" appears twice on purpose: an update changes only the first match, while a
    // deletion removes both.
    app_.messages = {message("m-1", "c-1"), message("m-2", "c-1"), message("m-1", "c-1")};
    for (const char* type : {"message_updated", "reaction_updated", "poll_updated"}) {
        SCOPED_TRACE(type);
        // Put back before each type, so that every one of the three has to replace the content
        // itself.
        app_.messages[0].content = "alt";
        event(std::string(R"({"type":")") + type + R"(","message":)" + message_json("m-1", "c-1", "u-x") + "}");
        EXPECT_EQ(app_.messages[0].content, "Hallo");
        EXPECT_EQ(app_.messages[2].content, "Text m-1") << "only the first with the id";
    }
    // An update for an id that is not shown is dropped; it does not add the message.
    event(R"({"type":"message_updated","message":)" + message_json("m-unknown", "c-1", "u-x") + "}");
    EXPECT_EQ(ids(app_.messages), (Strings{"m-1", "m-2", "m-1"}));
    event(R"({"type":"message_deleted","message_id":7})");
    EXPECT_EQ(app_.messages.size(), 3u);
    event(R"({"type":"message_deleted","message_id":"m-1"})");
    EXPECT_EQ(ids(app_.messages), Strings{"m-2"});
}

TEST_F(RealtimeEvents, PresenceReachesFriendsAndMembers) {
    HalvicFriend mara;
    mara.id = "u-mara";
    mara.status = "online";
    mara.custom_status = "Kaffee";
    app_.friends = {mara};
    HalvicUser member;
    member.id = "u-mara";
    member.status = "online";
    member.display_name = "Mara";
    HalvicUser other;
    other.id = "u-jonas";
    other.status = "idle";
    app_.members = {member, other};

    // Carries only "online". The presence fields it leaves out are cleared, not kept, while the
    // member's display name is no part of presence and survives.
    event(R"({"type":"presence_update","user":{"id":"u-mara","online":false}})");
    EXPECT_EQ(app_.friends[0].online, false);
    EXPECT_FALSE(app_.friends[0].status) << "an absent status clears the stored one";
    EXPECT_FALSE(app_.friends[0].custom_status);
    EXPECT_EQ(app_.members[0].online, false);
    EXPECT_FALSE(app_.members[0].status);
    EXPECT_EQ(app_.members[0].display_name, "Mara");
    EXPECT_EQ(app_.members[1].status, "idle");

    const auto friends = app_.friends;
    const auto members = app_.members;
    // A user found in neither list is not added, and a null user is ignored; both lists are
    // compared whole with their copies.
    event(R"({"type":"presence_update","user":{"id":"u-fremd","status":"dnd"}})");
    event(R"({"type":"presence_update","user":null})");
    EXPECT_EQ(app_.friends, friends);
    EXPECT_EQ(app_.members, members);
}

TEST_F(RealtimeEvents, RevokedOrSuspendedSessionsEnd) {
    for (const char* type : {"session_revoked", "account_suspended"}) {
        SCOPED_TRACE(type);
        // The first type has already ended the session, so the second needs a new one. The job
        // list is cleared after it because the logout of the first round is still recorded there.
        sign_in("u-me");
        starter_->jobs.clear();
        event(std::string(R"({"type":")") + type + R"("})");
        EXPECT_FALSE(app_.signed_in);
        EXPECT_FALSE(app_.user);
        EXPECT_EQ(starter_->names(), Strings{"logout"});
    }
}

TEST_F(RealtimeEvents, ServerStructureUpdatedReloadsTheSummary) {
    // A server_id that is no text starts no job at all, so the request checked below can only come
    // from the second event.
    event(R"({"type":"server_structure_updated","server_id":5})");
    EXPECT_TRUE(starter_->jobs.empty());
    event(R"({"type":"server_structure_updated","server_id":"s-1"})");
    // Reading the summary takes the session token alone, unlike mark_read, which also carries the
    // CSRF token.
    EXPECT_EQ(starter_->requests, (std::vector<JobRequest>{JobRequest::ServerSummary{"s-1", "session-1"}}));
}

}  // namespace
}  // namespace halvic
