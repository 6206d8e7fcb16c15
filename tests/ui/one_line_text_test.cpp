// Names, titles and card texts from the service on one line: the fitting rule itself
// (line breaks as spaces, the cut with "…", the count kept after a cut), and every place
// of the main layout that shows such a text, each given a name of 20,000 lines and one of
// 100,000 characters: drawn cut with an ellipsis, and the layout as tall as with a short
// name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "records/unicode_text.h"
#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

using Item = testing::UiHarness::Item;

// U+2026 as UTF-8, three bytes long. The checks below rely on that length when they take the last
// three bytes of a line as the ellipsis.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

std::string repeated(std::string_view part, int times) {
    std::string out;
    out.reserve(part.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Measures in the font that is current at the call, so it needs a running frame. The end pointer
// is passed because a view need not end in a null byte. CalcTextSize rounds the width up to whole
// pixels.
float width_of(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// ---- The rule -----------------------------------------------------------------------------

class FitOneLine : public ::testing::Test {
protected:
    // Runs `check` inside a frame, in the default font.
    void in_frame(std::function<void()> check) {
        // The callback given to the harness finds the check here and runs it during the frame.
        // Clearing it afterwards matters because checks capture locals of the test by reference.
        check_ = std::move(check);
        ui.frame();
        check_ = nullptr;
    }
    // Declared before the harness, so it is built first and destroyed last. The harness callback
    // reads it through `this`.
    std::function<void()> check_;
    testing::UiHarness ui{[this] {
        // With no check set, a frame draws nothing.
        if (check_) check_();
    }};
};

// At 1000 pixels none of these texts is cut, so a difference can only come from how breaks are
// replaced. CR LF counts as one break and gives one space, while two LF give two. A break at the
// end still leaves its space.
TEST_F(FitOneLine, LineBreaksShowAsOneSpaceEach) {
    in_frame([] {
        struct Case {
            const char* name;
            std::string text, line;
        };
        // Some literals are split, as in "\x85" "b", because a hex escape takes every hex digit
        // that follows. Written together, b or c would become part of the escape.
        const Case cases[] = {
            {"LF", "Erste\nZweite", "Erste Zweite"},
            {"CR LF", "Erste\r\nZweite", "Erste Zweite"},
            {"CR alone", "Erste\rZweite", "Erste Zweite"},
            {"two LF", "Erste\n\nZweite", "Erste  Zweite"},
            {"vertical tab and form feed", "a\vb\fc", "a b c"},
            {"next line", "a\xC2\x85" "b", "a b"},
            {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},
            {"break at the end", "Name\n", "Name "},
            {"CR at the very end", "Name\r", "Name "},
        };
        // Handed to every call and kept outside the loop. A returned view may point into it, so it
        // must outlive the comparison.
        std::string buffer;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(fit_one_line(c.text, 1000.0f, buffer), c.line);
        }
    });
}

// Covers both outcomes: a view of the caller's own bytes when the text fits, and otherwise the
// longest start that fits, followed by the ellipsis.
TEST_F(FitOneLine, AShortLineIsTheTextItselfAndALongOneIsCutWithAnEllipsis) {
    in_frame([] {
        std::string buffer;
        const std::string name = "Werkstatt";
        // Comparing the data pointers, not just the characters, proves that the fitting text comes
        // back without a copy. Such a result lives only as long as `name`.
        const std::string_view same = fit_one_line(name, 1000.0f, buffer);
        EXPECT_EQ(same.data(), name.data());  // nothing copied
        EXPECT_EQ(same.size(), name.size());
        // Invalid bytes that fit are left as they are, for the toolkit to draw.
        const std::string invalid = "ab\xFF\xFE";
        EXPECT_EQ(fit_one_line(invalid, 1000.0f, buffer), invalid);

        struct Case {
            const char* name;
            std::string text;
            float width;
        };
        // The umlauts take two bytes each and the emoji four, so a cut at an arbitrary byte would
        // leave a broken sequence and fail the UTF-8 check. The last two cases combine the cut
        // with the replacement of line breaks.
        const Case cases[] = {
            {"letters", repeated("x", 300), 120.0f},
            {"umlauts, never split", repeated("\xC3\xA4\xC3\xB6\xC3\xBC", 200), 97.0f},
            {"emoji", repeated("\xF0\x9F\x94\x8A", 100), 80.0f},
            {"100,000 line breaks", "Start" + std::string(100000, '\n') + "Ende", 150.0f},
            {"20,000 lines", "Anfang" + repeated("\nZeile", 20000), 200.0f},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Copied into a string because the buffer is used again for `longer` below, which
            // could overwrite a view into it.
            const std::string line(fit_one_line(c.text, c.width, buffer));
            // Fatal, since size() - 3 would wrap around on a shorter line and substr would throw.
            ASSERT_GE(line.size(), 3u);
            EXPECT_EQ(line.substr(line.size() - 3), kEllipsis);
            // The extra pixel absorbs the rounding up in CalcTextSize.
            EXPECT_LE(width_of(line), c.width + 1.0f);
            EXPECT_TRUE(is_valid_utf8(line));
            EXPECT_EQ(line.find('\n'), std::string::npos);
            // As much as fits: one character more would not.
            const std::string_view shown(line.data(), line.size() - 3);
            // The length of the shown part serves as an offset into the original text. That holds
            // for these cases because their only breaks are LF, one byte replaced by one space.
            // With CR LF or a three-byte separator the offsets would drift apart.
            const std::size_t next = utf8_step_at(c.text, shown.size()).end;
            // Passes the prefix through the same function so its breaks become spaces too. The
            // huge width keeps it from being cut.
            std::string longer(fit_one_line(std::string_view(c.text).substr(0, next), 1e6f, buffer));
            // Spaces before the ellipsis are dropped, so a next character that is a space says
            // nothing about the room left. "Start" with 100,000 breaks shows "Start…": the prefix
            // is then "Start ", which would fit easily, and the width check is skipped.
            if (longer.back() != ' ') {
                EXPECT_GT(width_of(longer + kEllipsis), c.width) << longer;
            }
        }
    });
}

// Looks at what stands directly before the ellipsis, at the protected tail after it, and at widths
// too small for any text.
TEST_F(FitOneLine, TheCutLeavesNoGapBeforeTheEllipsisAndKeepsTheTail) {
    in_frame([] {
        std::string buffer;
        // The cut falls among the spaces made of line breaks: the ellipsis follows the name.
        const std::string spaced = "Anfang" + std::string(500, '\n') + "Ende";
        // 200 pixels hold the name and many spaces, yet none of those spaces may remain between
        // the name and the ellipsis.
        EXPECT_EQ(fit_one_line(spaced, 200.0f, buffer), std::string("Anfang") + kEllipsis);

        // A count after the name stays whole; the name gives way.
        const std::string label = repeated("kanal", 40) + "  \xE2\x80\xA2 5";
        // The last argument is the length of the tail in bytes, not characters: two spaces, three
        // bytes for the bullet, a space and the digit make 7. The 200 letters before it are what
        // gets shortened.
        const std::string line(fit_one_line(label, 150.0f, buffer, std::string_view("  \xE2\x80\xA2 5").size()));
        EXPECT_EQ(line.substr(0, 5), "kanal");
        // Searching for ellipsis and tail as one string shows that they stand side by side, with
        // the tail complete.
        EXPECT_NE(line.find(std::string(kEllipsis) + "  \xE2\x80\xA2 5"), std::string::npos) << line;
        EXPECT_LE(width_of(line), 151.0f);
        // A label that fits keeps its count untouched.
        EXPECT_EQ(fit_one_line("# a  \xE2\x80\xA2 5", 500.0f, buffer, 6), "# a  \xE2\x80\xA2 5");

        // No room at all: the ellipsis alone stands for the name.
        EXPECT_EQ(fit_one_line("Werkstatt", 1.0f, buffer), kEllipsis);
        // A negative width, as a layout may compute when space runs out, gives the same result as
        // a tiny one. The ellipsis is returned even though it is wider than the room given.
        EXPECT_EQ(fit_one_line("Werkstatt", -20.0f, buffer), kEllipsis);
        // An empty text has nothing to cut, so it stays empty even at width zero and gets no
        // ellipsis.
        EXPECT_EQ(fit_one_line("", 0.0f, buffer), "");
    });
}

// one_line_start limits how much of a text is looked at, whatever its width. The test fixes a
// range for that limit rather than an exact number.
TEST_F(FitOneLine, TheStartOfAHugeTextIsBounded) {
    // 100,000 characters of two bytes, 200,000 bytes in all. The start must lie between 2,000 and
    // 20,000 bytes and must not end on half a character.
    const std::string huge = repeated("\xC3\xA4", 100000);
    const std::string_view start = one_line_start(huge);
    EXPECT_LT(start.size(), 20000u);
    EXPECT_GT(start.size(), 2000u);
    EXPECT_TRUE(is_valid_utf8(start));
    EXPECT_EQ(one_line_start("kurz"), "kurz");
    // Zero-width marks fit any width; a text of nothing else is still cut.
    in_frame([&] {
        std::string buffer;
        // One letter followed by 200,000 bytes that add no width. Measuring alone would find that
        // everything fits, so the cut checked below has to come from the length limit.
        const std::string marks = "a" + repeated("\xCC\x88", 100000);  // combining diaeresis
        const std::string line(fit_one_line(marks, 300.0f, buffer));
        EXPECT_LT(line.size(), 20000u);
        EXPECT_EQ(line.substr(line.size() - 3), kEllipsis);
    });
}

// ---- Every place of the main layout ---------------------------------------------------------

HalvicUser user_named(std::string id, std::string display_name) {
    // The user name is read from u.id because the parameter has already been moved from. Only the
    // display name varies separately from the id.
    HalvicUser u;
    u.id = std::move(id);
    u.username = u.id;
    u.display_name = std::move(display_name);
    return u;
}

// The author's id is built from the name, so a huge name also gives a huge id. The channel is
// fixed to "c1", the text channel that seed() selects.
HalvicMessage message_by(std::string id, std::string author) {
    HalvicMessage m;
    m.id = std::move(id);
    m.channel_id = "c1";
    m.author = user_named("u-" + author, author);
    m.content = "Hallo\nzusammen";  // content keeps its lines
    m.created_at = 1700000000000;
    return m;
}

// A workspace with one of each: two servers (a category, a text and a voice channel with
// someone in it), a conversation, members, a friend, a public server, a message and a pin.
void seed(ClientApp& app) {
    // The ids tie the parts together: channels refer to category "k1" and server "s1", the voice
    // room is keyed by channel id "v1", and "c1" is selected. The table of places changes entries
    // by index, so the order of servers, channels and members here must stay as it is.
    HalvicServer one;
    one.id = "s1";
    one.name = "Werkstatt";
    HalvicCategory category;
    category.id = "k1";
    category.name = "R\xC3\xA4ume";
    one.categories = {category};
    HalvicChannel text;
    text.id = "c1";
    text.name = "allgemein";
    text.type = "text";
    text.category_id = "k1";
    // Copied after the text channel is complete, so it inherits the category. Id, name and type
    // are then replaced.
    HalvicChannel voice = text;
    voice.id = "v1";
    voice.name = "treff";
    voice.type = "voice";
    one.channels = {text, voice};
    // Runs over the copies held by the server. Setting server_id on `text` or `voice` at this
    // point would no longer reach them.
    for (HalvicChannel& channel : one.channels) channel.server_id = "s1";
    HalvicServer two;
    two.id = "s2";
    two.name = "Chor";
    app.servers = {one, two};
    HalvicVoiceParticipant lena;
    lena.user_id = "u-lena";
    lena.display_name = "Lena";
    app.voice_rooms["v1"] = {lena};
    HalvicDm dm;
    dm.id = "d1";
    dm.name = "Mara";
    app.dms = {dm};
    // Mara must stay at index 1, where the member cases change her. Her id "u-mara" is also the
    // key used by the typing notice.
    app.members = {user_named("u-me", "Ich"), user_named("u-mara", "Mara")};
    app.members[1].custom_status = "unterwegs";
    HalvicFriend jonas;
    jonas.id = "u-jonas";
    jonas.username = "jonas";
    jonas.display_name = "Jonas";
    jonas.relationship = "accepted";
    app.friends = {jonas};
    app.friends_tab = FriendsTab::All;
    HalvicDiscoverServer open;
    open.id = "s-offen";
    open.name = "Offen";
    open.description = "F\xC3\xBCr alle";
    app.discover_servers = {open};
    app.messages = {message_by("m1", "Anna")};
    app.pins = {message_by("p1", "Pia")};
    app.selected_server_id = "s1";
    app.selected_channel_id = "c1";
    app.view = MainView::Chat;
}

// Where the last frame painted "…" glyphs, in any font size: the top-left corner of each.
std::vector<ImVec2> painted_ellipsis_places() {
    // Recognises the glyph by its texture coordinates, since draw data no longer holds characters.
    // A font without the glyph is skipped, because FindGlyphNoFallback returns null instead of a
    // substitute.
    std::vector<ImVec2> corners;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(0x2026)) corners.push_back(ImVec2(glyph->U0, glyph->V0));
    }
    // Only the top-left vertex of a glyph's quad has both U0 and V0, so a painted ellipsis gives
    // one entry, provided no two fonts share a corner. The exact float comparison works on values
    // copied unchanged from the glyph.
    std::vector<ImVec2> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            for (const ImVec2& corner : corners)
                if (vertex.uv.x == corner.x && vertex.uv.y == corner.y) out.push_back(vertex.pos);
    return out;
}
int painted_ellipses() { return static_cast<int>(painted_ellipsis_places().size()); }

// The vertical layout of a frame: every item and window with its top and bottom.
struct Band {
    // The label takes part in the comparison along with the heights, so an item that is missing,
    // added or renamed makes two layouts differ. Horizontal positions are left out.
    std::string what;
    float top, bottom;
    bool operator==(const Band&) const = default;
};
// Lets the test library print readable bands when two layouts differ.
std::ostream& operator<<(std::ostream& out, const Band& band) {
    return out << band.what << " " << band.top << ".." << band.bottom;
}

// Items come first, then windows in the context's order, and the comparison of two results depends
// on that order.
std::vector<Band> vertical_layout(const testing::UiHarness& ui) {
    std::vector<Band> out;
    for (const Item& item : ui.items()) out.push_back({item.label, item.min.y, item.max.y});
    for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        // ImGui keeps windows from earlier frames in this list, so those not drawn in the current
        // one are filtered out.
        if (window->Active) out.push_back({window->Name, window->Pos.y, window->Pos.y + window->Size.y});
    }
    return out;
}

struct Place {
    const char* name;
    std::function<void(ClientApp&, const std::string&)> put;  // the text where the place shows it
    // Compared with the number of ellipses painted in the whole frame, so it must count every spot
    // where the text appears. A channel name stands in its row and in the title, which makes 2.
    int shown;  // how many places of the layout show it
    // Has a default so that only the entry for the rail's hover text needs to set it.
    bool hover_first_server = false;
};

const Place kPlaces[] = {
    {"server name in the sidebar header", [](ClientApp& app, const std::string& t) { app.servers[0].name = t; }, 1},
    {"server name as the rail's hover text",
     [](ClientApp& app, const std::string& t) {
         // Selecting the other server takes this name out of the sidebar header, leaving the hover
         // text as its one place. The selected channel belongs to the first server and is cleared
         // as well.
         app.servers[0].name = t;
         app.selected_server_id = "s2";
         app.selected_channel_id.reset();
     },
     1, true},
    {"channel name in its row and the chat title",
     [](ClientApp& app, const std::string& t) { app.servers[0].channels[0].name = t; }, 2},
    {"category heading", [](ClientApp& app, const std::string& t) { app.servers[0].categories[0].name = t; }, 1},
    {"voice room in its row and the room title",
     [](ClientApp& app, const std::string& t) {
         app.servers[0].channels[1].name = t;
         app.selected_channel_id = "v1";
         app.view = MainView::Voice;
     },
     2},
    {"voice participant under the room and in its cell",
     [](ClientApp& app, const std::string& t) {
         app.voice_rooms["v1"][0].display_name = t;
         app.selected_channel_id = "v1";
         app.view = MainView::Voice;
     },
     2},
    {"conversation in its row and the chat title",
     [](ClientApp& app, const std::string& t) {
         // A conversation is opened by having no selected server and putting its id in the field
         // otherwise used for channels.
         app.dms[0].name = t;
         app.selected_server_id.reset();
         app.selected_channel_id = "d1";
     },
     2},
    {"member name",
     [](ClientApp& app, const std::string& t) {
         // The member list appears only with this inspector open, which seed() does not set.
         app.members[1].display_name = t;
         app.inspector = InspectorMode::Members;
     },
     1},
    {"member status note",
     [](ClientApp& app, const std::string& t) {
         app.members[1].custom_status = t;
         app.inspector = InspectorMode::Members;
     },
     1},
    {"friend card name",
     [](ClientApp& app, const std::string& t) {
         app.friends[0].display_name = t;
         app.view = MainView::Friends;
     },
     1},
    {"friend card user name",
     [](ClientApp& app, const std::string& t) {
         app.friends[0].username = t;
         app.view = MainView::Friends;
     },
     1},
    {"discovery card name",
     [](ClientApp& app, const std::string& t) {
         app.discover_servers[0].name = t;
         app.view = MainView::Discover;
     },
     1},
    {"discovery card description",
     [](ClientApp& app, const std::string& t) {
         app.discover_servers[0].description = t;
         app.view = MainView::Discover;
     },
     1},
    {"message author", [](ClientApp& app, const std::string& t) { app.messages[0].author.display_name = t; }, 1},
    {"pinned message author",
     [](ClientApp& app, const std::string& t) {
         app.pins[0].author.display_name = t;
         app.inspector = InspectorMode::Pins;
     },
     1},
    {"own name in the user pod", [](ClientApp& app, const std::string& t) { app.user->display_name = t; }, 1},
    {"caller in the call banner",
     [](ClientApp& app, const std::string& t) {
         // The call refers to the seeded conversation "d1". The name comes first in the text, so
         // the cut also removes the words after it.
         app.incoming_call_id = "d1";
         app.call_text = t + " ruft an";
     },
     1},
    {"typing notice", [](ClientApp& app, const std::string& t) { app.typing["u-mara"] = {t, app.now()}; }, 1},
    {"reply target", [](ClientApp& app, const std::string& t) { app.replying_to = message_by("m0", t); }, 1},
};

// Draws the layout three times per place: with a short name as the baseline, then with both huge
// ones. The huge texts must add exactly the expected ellipses and move nothing vertically.
TEST(OneLineNames, EveryPlaceDrawsAHugeNameOnOneLineCutWithAnEllipsis) {
    const std::string kShort = "Anfang";
    // 20,001 lines in 120,006 bytes. The long name below has 100,006 characters without a break,
    // so the two huge texts test breaks and sheer length separately.
    const std::string kLines = "Anfang" + repeated("\nZeile", 20000);
    const std::string kLong = "Anfang" + repeated("Langname", 12500);
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        // Declared before the harness because the draw callback reaches the app through this
        // pointer. It is empty until draw_with fills it, so no frame may run before then.
        std::unique_ptr<testing::TestClientApp> t;
        testing::UiHarness ui([&] { draw_frame(t->app); });
        // The layout and the painted ellipses with the place given that text.
        const auto draw_with = [&](const std::string& text) {
            // A new app for each text keeps state of the previous one out of the comparison. The
            // harness, and with it the ImGui state, carries on.
            t = std::make_unique<testing::TestClientApp>();
            t->sign_in();
            const Instant now = Clock::now();
            // The frozen clock must be set before `put`, which stamps the typing notice with
            // app.now(). The notice then keeps the same age in every frame, and nothing that reads
            // this clock can differ between frames.
            t->app.now = [now] { return now; };
            seed(t->app);
            apply_theme(t->app);
            place.put(t->app, text);
            // The harness remembers the mouse between draws, so a pointer left on the rail button
            // by the previous text has to be moved away first.
            ui.move_mouse(ImVec2(-1000, -1000));
            ui.frames(3);
            if (place.hover_first_server) {
                std::vector<Item> buttons;
                for (const Item& item : ui.items())
                    if (item.label == "##rail_button") buttons.push_back(item);
                // A failure here leaves only the lambda, and the test goes on. The check guards
                // the access to index 2.
                ASSERT_GE(buttons.size(), 3u);
                ui.move_mouse(buttons[2].centre());  // home, discovery, then the first server
                ui.frames(3);
            }
        };
        draw_with(kShort);
        // Without an ellipsis in the baseline, those counted later must come from the text under
        // test.
        ASSERT_EQ(painted_ellipses(), 0);
        const std::vector<Band> short_layout = vertical_layout(ui);
        for (const std::string* text : {&kLines, &kLong}) {
            SCOPED_TRACE(text == &kLines ? "20,000 lines" : "100,000 characters");
            draw_with(*text);
            EXPECT_EQ(painted_ellipses(), place.shown);
            EXPECT_EQ(vertical_layout(ui), short_layout);
        }
    }
}

// ---- The chat title beside its toggles -------------------------------------------------------

bool inside(ImVec2 at, ImVec2 min, ImVec2 max) { return at.x >= min.x && at.x <= max.x && at.y >= min.y && at.y <= max.y; }

// The vertices of the last frame in that colour inside the rectangle.
std::vector<ImVec2> vertices_in(ImVec2 min, ImVec2 max, ImU32 colour) {
    // Matches the colour exactly and includes the rectangle's edges. Anything painted in that
    // colour counts, not only text.
    std::vector<ImVec2> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            if (vertex.col == colour && inside(vertex.pos, min, max)) out.push_back(vertex.pos);
    return out;
}

// Draws the same app first with the title "a" and then with the long name, and compares what is
// painted inside the toggles. The long title must keep out of them, and the search toggle must
// still respond.
TEST(ChatTitle, ALongTitleEndsBeforeTheTogglesWhichStillReadAndClick) {
    // 95 characters, as a channel name can be.
    const std::string kName = "projekt-besprechungen-der-arbeitsgruppe-fuer-die-neue-werkstatt-im-hinterhof-und-ihre-termine-2";
    ASSERT_EQ(kName.size(), 95u);
    struct Case {
        const char* name;
        ImVec2 display;
        InspectorMode inspector;
        bool direct;
        bool cut;  // else the whole title fits
    };
    // Only the wide window with the inspector closed has room for the full title, so the table
    // also catches a cut that was not needed.
    const Case cases[] = {
        {"900 x 600, inspector closed", ImVec2(900, 600), InspectorMode::None, false, true},
        {"900 x 600, inspector open", ImVec2(900, 600), InspectorMode::Members, false, true},
        {"1280 x 800, inspector closed", ImVec2(1280, 800), InspectorMode::None, false, false},
        {"1280 x 800, inspector open", ImVec2(1280, 800), InspectorMode::Search, false, true},
        {"conversation, 900 x 600, inspector open", ImVec2(900, 600), InspectorMode::Pins, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestClientApp t;
        t.sign_in();
        seed(t.app);
        t.app.servers[0].channels[0].name = kName;
        t.app.dms[0].name = kName;
        if (c.direct) {
            t.app.selected_server_id.reset();
            t.app.selected_channel_id = "d1";
        }
        t.app.inspector = c.inspector;
        testing::UiHarness ui([&] { draw_frame(t.app); }, c.display);
        apply_theme(t.app);
        // The colour by which title and toggle labels are picked out of the draw data. It comes
        // from the palette, so it follows the theme in the preferences.
        const ImU32 text = to_imu32(theme_palette(t.app.prefs.theme).text);
        // Conversations have a call button where channels have the member list. The space after
        // the last hex escape ends it, so this literal needs no splitting.
        const char* last_toggle = c.direct ? "\xF0\x9F\x93\x9E Anrufen" : "Mitglieder";
        const char* toggles[] = {"Suche", "Angepinnt", last_toggle};
        // What the toggles paint beside a short title.
        t.app.servers[0].channels[0].name = t.app.dms[0].name = "a";
        ui.frames(3);
        std::vector<std::size_t> toggle_vertices;
        for (const char* toggle : toggles) {
            const auto item = ui.find(toggle);
            ASSERT_TRUE(item) << toggle;
            toggle_vertices.push_back(vertices_in(item->min, item->max, text).size());
            // A toggle may be painted in white instead of the text colour, so either counts as
            // readable. The recorded number covers the text colour alone and can be 0, which still
            // reveals title text painted over it later.
            EXPECT_GT(toggle_vertices.back() + vertices_in(item->min, item->max, IM_COL32_WHITE).size(), 0u) << toggle;
        }
        t.app.servers[0].channels[0].name = t.app.dms[0].name = kName;
        ui.frames(3);

        const ImGuiWindow* central = ImGui::FindWindowByName("central_panel");
        ASSERT_NE(central, nullptr);
        const float area_left = central->Pos.x, area_right = central->Pos.x + central->Size.x;
        // Looked up again after the new frames, because the positions from the short title may no
        // longer apply.
        const auto search = ui.find("Suche"), pins = ui.find("Angepinnt"), last = ui.find(last_toggle);
        ASSERT_TRUE(search && pins && last);
        // The toggles stand right to left at the area's right end, none over another.
        EXPECT_LE(search->max.x, area_right);
        EXPECT_LE(pins->max.x, search->min.x);
        EXPECT_LE(last->max.x, pins->min.x);
        // Leaves at least 100 pixels for the title, even in the narrow window with the inspector
        // open.
        EXPECT_GE(last->min.x, area_left + 100.0f);

        // The title starts at the left and ends before the first toggle, cut where it does
        // not fit.
        const ImVec2 band_min(area_left, std::min(search->min.y, last->min.y) - 4.0f);
        const ImVec2 band_max(area_right, std::max(search->max.y, last->max.y) + 4.0f);
        // Starts inverted so the first vertex sets both ends. If no title is painted, title_left
        // stays at the right edge and the check on the left end fails.
        float title_left = area_right, title_right = area_left;
        for (const ImVec2& at : vertices_in(band_min, band_max, text)) {
            // The toggle labels share the title's colour and lie in the same band, so they are
            // left out. Title text inside a toggle is therefore not seen here but by the vertex
            // counts further down.
            if (inside(at, search->min, search->max) || inside(at, pins->min, pins->max) ||
                inside(at, last->min, last->max)) {
                continue;
            }
            title_left = std::min(title_left, at.x);
            title_right = std::max(title_right, at.x);
        }
        EXPECT_LT(title_left, area_left + 30.0f);
        EXPECT_LT(title_right, last->min.x);
        bool title_cut = false;
        for (const ImVec2& at : painted_ellipsis_places()) {
            // The channel or conversation row in the sidebar can show its own ellipsis for the
            // same name. The limits on x and y keep only the one in the title.
            title_cut |= at.x >= area_left && at.x < last->min.x && at.y >= band_min.y && at.y <= band_max.y;
        }
        EXPECT_EQ(title_cut, c.cut);
        // Nothing of the title reaches into the toggles: they paint what they did before.
        for (std::size_t i = 0; i < std::size(toggles); ++i) {
            const auto item = ui.find(toggles[i]);
            ASSERT_TRUE(item) << toggles[i];
            // An equal count in the text colour means that the long title added no glyph to the
            // toggle and that its label is still painted in full.
            EXPECT_EQ(vertices_in(item->min, item->max, text).size(), toggle_vertices[i]) << toggles[i];
        }

        // They still act: "Suche" opens the search, or closes it when it was open.
        const InspectorMode before = t.app.inspector;
        ASSERT_TRUE(ui.click("Suche"));
        EXPECT_EQ(t.app.inspector, before == InspectorMode::Search ? InspectorMode::None : InspectorMode::Search);
    }
}

}  // namespace
}  // namespace halvic
