// Voice participants and the voice room table: reading in replies and events, and the
// all-or-nothing changes of the realtime voice events.
#include <gtest/gtest.h>

#include "case_table.h"
#include "records/voice.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::Input;
using testing::read_as;
using testing::read_everywhere;
using testing::ReadCase;

// The two flags in each row differ just for the member given twice. Read as Input::Event, that
// JSON is accepted and the later value wins, so muted ends up false, while the first flag expects
// a duplicate field error.
TEST(VoiceReading, Participants) {
    using Participants = std::vector<HalvicVoiceParticipant>;
    // A participant can be an object or a positional array. An array may stop early, as with three
    // strings, but a tenth element fails because there are nine members. Null is accepted for
    // native_audio and refused for muted, so the two are not interchangeable flags.
    const ReadCase cases[] = {
        {"empty participant", "[{}]", true, true},
        {"three strings", R"([["u1","kai","Kai"]])", true, true},
        {"nine elements", R"([["u","n","d",null,null,true,false,true,null]])", true, true},
        {"ten elements", R"([["u","n","d",null,null,true,false,true,null,1]])", false, false},
        {"native_audio null", R"([{"native_audio":null}])", true, true},
        {"muted null", R"([{"muted":null}])", false, false, "invalid type: null, expected a boolean"},
        {"speaking string", R"([{"speaking":"yes"}])", false, false, "invalid type: string \"yes\", expected a boolean"},
        {"muted twice", R"([{"muted":true,"muted":false}])", false, true, "duplicate field `muted`"},
        {"null participant", "[null]", false, false, "invalid type: null, expected struct HalvicVoiceParticipant"},
    };
    expect_read_outcomes<Participants>(cases);
    // An empty object equals a default-built participant, so no member is required.
    EXPECT_EQ(read_everywhere<Participants>("[{}]").at(0), HalvicVoiceParticipant{});
    const auto three = read_everywhere<Participants>(R"([["u1","kai","Kai"]])").at(0);
    EXPECT_EQ(three.user_id + "/" + three.username + "/" + three.display_name, "u1/kai/Kai");
    auto later = read_as<Participants>(Input::Event, R"([{"muted":true,"muted":false}])");
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(later->at(0).muted);

    // The same list is read here from an already parsed value instead of from text.
    auto value = json::parse_value(R"([{"user_id":"u","deafened":true}])");
    ASSERT_TRUE(value.ok());
    auto list = read_voice_participant_list_from_value(*value);
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->at(0).deafened);
    // The matcher returns a zero-based position, so 8 is the ninth member, which agrees with the
    // nine-element limit above.
    EXPECT_EQ(match_voice_participant_field("native_audio"), 8u);
}

TEST(VoiceReading, RoomMapOfTheReply) {
    // An empty list is a valid room, but null is not. One participant that cannot be read fails
    // the whole map, even when an earlier room was fine.
    const ReadCase cases[] = {
        {"empty map", "{}", true, true},
        {"empty room", R"({"c1":[],"c2":[{"user_id":"u"}]})", true, true},
        {"null map", "null", false, false, "invalid type: null, expected a map"},
        {"list map", "[]", false, false, "invalid type: sequence, expected a map"},
        {"null room", R"({"c1":null})", false, false, "invalid type: null, expected a sequence"},
        {"bad participant", R"({"c1":[],"c2":[{"muted":null}]})", false, false, "invalid type: null"},
    };
    expect_read_outcomes<VoiceRooms>(cases);
    // A channel id given twice is not an error, unlike a repeated participant member: the second
    // list replaces the first and the two are not merged. [["A"]] is a room with one participant
    // in array form, its user_id alone. The empty string is kept as an ordinary key, so two rooms
    // remain.
    const auto rooms = read_everywhere<VoiceRooms>(R"({"c1":[["A"]],"c1":[["B"]],"":[]})");
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms.at("c1").size(), 1u);
    EXPECT_EQ(rooms.at("c1")[0].user_id, "B") << "the later list replaces the earlier";
    EXPECT_TRUE(rooms.at("").empty());

    json::MemorySource source(R"({"c1":[{"user_id":"u"}]})");
    json::Tokenizer in(source);
    auto read = read_voice_rooms_from_stream(in);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->at("c1").at(0).user_id, "u");
}

HalvicVoiceParticipant participant(std::string user_id) {
    HalvicVoiceParticipant p;
    p.user_id = std::move(user_id);
    return p;
}

// Has one room with two people and one with none, so a case can tell an empty room from an absent
// one. kUnchanged spells out this same table and has to change with it.
VoiceRooms starting_table() { return VoiceRooms{{"c1", {participant("u1"), participant("u2")}}, {"c2", {}}}; }

// Flattens a table for comparison: a star marks a speaking user, and an empty room still shows, as
// in "c2:;". Just user_id and speaking appear, so a change to another member would not show in the
// text. The expected strings also depend on the order in which the table is iterated.
std::string rooms_text(const VoiceRooms& table) {
    std::string out;
    for (const auto& [room, people] : table) {
        out += room + ":";
        for (const auto& p : people) out += p.user_id + (p.speaking ? "*" : "") + ",";
        out += ";";
    }
    return out;
}

struct EventCase {
    const char* name;
    const char* event;
    bool changed;
    const char* after;
};

// Each case gets a fresh table, so no case sees the changes of an earlier one. The returned flag
// and the resulting table are checked separately, which catches a function that reports no change
// but has altered the table. An event that is not valid JSON stops the remaining cases.
template <class Apply>
void expect_event_outcomes(std::span<const EventCase> cases, Apply apply) {
    for (const EventCase& c : cases) {
        VoiceRooms table = starting_table();
        auto event = json::parse_value(c.event);
        ASSERT_TRUE(event.ok()) << c.name;
        EXPECT_EQ(apply(table, *event), c.changed) << c.name;
        EXPECT_EQ(rooms_text(table), c.after) << c.name;
    }
}

constexpr const char* kUnchanged = "c1:u1,u2,;c2:;";

TEST(VoiceRoomTable, Hello) {
    // A missing, null or wrongly typed voice_rooms leaves the table alone, whereas an empty object
    // clears it. When c3 reads well but c4 does not, c3 must not appear either, so the new rooms
    // have to be read in full before the table is touched.
    const EventCase cases[] = {
        {"no voice_rooms", R"({"type":"hello"})", false, kUnchanged},
        {"voice_rooms null", R"({"voice_rooms":null})", false, kUnchanged},
        {"voice_rooms list", R"({"voice_rooms":[]})", false, kUnchanged},
        {"empty object empties", R"({"voice_rooms":{}})", true, ""},
        {"replaces whole", R"({"voice_rooms":{"c3":[{"user_id":"u9"}],"c4":[]}})", true, "c3:u9,;c4:;"},
        {"one bad room", R"({"voice_rooms":{"c3":[{"user_id":"u9"}],"c4":[{"speaking":"no"}]}})", false, kUnchanged},
        {"room not a list", R"({"voice_rooms":{"c3":{}}})", false, kUnchanged},
    };
    expect_event_outcomes(cases, apply_hello_voice_rooms);
}

TEST(VoiceRoomTable, RoomState) {
    // The list replaces that one room and leaves the others. An empty list drops the key, so c1
    // disappears instead of staying as "c1:;", unlike the hello event, which keeps an empty c4.
    // Null or absent participants do not count as an empty list.
    const EventCase cases[] = {
        {"sets a room", R"({"channel_id":"c2","participants":[{"user_id":"u3"}]})", true, "c1:u1,u2,;c2:u3,;"},
        {"adds a room", R"({"channel_id":"c9","participants":[["u4"]]})", true, "c1:u1,u2,;c2:;c9:u4,;"},
        {"empty list removes", R"({"channel_id":"c1","participants":[]})", true, "c2:;"},
        {"null participants", R"({"channel_id":"c1","participants":null})", false, kUnchanged},
        {"no participants", R"({"channel_id":"c1"})", false, kUnchanged},
        {"numeric channel", R"({"channel_id":5,"participants":[]})", false, kUnchanged},
        {"bad participant", R"({"channel_id":"c1","participants":[{"muted":null}]})", false, kUnchanged},
    };
    expect_event_outcomes(cases, apply_voice_room_state);
}

TEST(VoiceRoomTable, Speaking) {
    // The event never adds anything: an unknown room c7 is not created, and u2 is not put into c2.
    // The number 1 is not taken as true.
    const EventCase cases[] = {
        {"sets speaking", R"({"channel_id":"c1","user_id":"u2","speaking":true})", true, "c1:u1,u2*,;c2:;"},
        {"user not in room", R"({"channel_id":"c2","user_id":"u2","speaking":true})", false, kUnchanged},
        {"room unknown", R"({"channel_id":"c7","user_id":"u2","speaking":true})", false, kUnchanged},
        {"speaking not a flag", R"({"channel_id":"c1","user_id":"u2","speaking":1})", false, kUnchanged},
        {"user id number", R"({"channel_id":"c1","user_id":2,"speaking":true})", false, kUnchanged},
    };
    expect_event_outcomes(cases, apply_voice_speaking);

    VoiceRooms table = starting_table();
    // Set by hand first, so that switching it off is a real change.
    table["c1"][0].speaking = true;
    auto off = json::parse_value(R"({"channel_id":"c1","user_id":"u1","speaking":false})");
    ASSERT_TRUE(off.ok());
    EXPECT_TRUE(apply_voice_speaking(table, *off));
    EXPECT_FALSE(table["c1"][0].speaking);

    // A room that lists the same user twice: only the first entry changes.
    VoiceRooms twice{{"c1", {participant("u1"), participant("u2"), participant("u2")}}};
    auto on = json::parse_value(R"({"channel_id":"c1","user_id":"u2","speaking":true})");
    ASSERT_TRUE(on.ok());
    EXPECT_TRUE(apply_voice_speaking(twice, *on));
    EXPECT_EQ(rooms_text(twice), "c1:u1,u2*,u2,;");
}

TEST(VoiceRoomTable, ShownState) {
    // The flags add up from step to step, so each check also shows which one wins: deafened over
    // muted, muted over speaking, and connected when none is set.
    HalvicVoiceParticipant p;
    EXPECT_EQ(shown_voice_state(p), VoiceState::Connected);
    p.speaking = true;
    EXPECT_EQ(shown_voice_state(p), VoiceState::Speaking);
    p.muted = true;
    EXPECT_EQ(shown_voice_state(p), VoiceState::Muted);
    p.deafened = true;
    EXPECT_EQ(shown_voice_state(p), VoiceState::Deafened);
}

}  // namespace
}  // namespace halvic
