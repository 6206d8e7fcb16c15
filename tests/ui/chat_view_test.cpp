// The chat view headless: title and conversation flag, header toggles, dropped files,
// the message list (load-older, menu, measured rows drawn only where visible), Escape on
// the menus and the focus after them, the message body (time, pictures, links, polls,
// reactions) and the composer's rules; the fixed texts they draw (placeholder, reply
// lines, header marks, loading lines, bars, upload status, hover texts) read from the
// toolkit's text log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "app/dropped_files.h"
#include "backend/thread_channel.h"
#include "chat_fakes.h"
#include "support/ui_harness.h"
#include "ui/views/chat_view.h"
#include "ui/views/composer.h"
#include "ui/frame.h"
#include "ui/shell/frame_pacing.h"
#include "ui/views/message_body.h"
#include "ui/views/message_list.h"
#include "ui/shell/texture_budget.h"
#include "ui/kit/theme.h"
#include "ui/views/views.h"
#include "ui_test_support.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::painted_bounds;

// Has to equal the service address that TestClientApp passes to its job context: relative
// attachment addresses are expected to resolve against it, and textures and failed pictures are
// keyed by the resolved form.
constexpr const char* kBase = "https://127.0.0.1:9";

// The channel is the one the fixture selects. The author's id doubles as the user name, so "u-me"
// makes a message of the signed-in user and "u-2" one of somebody else. Times are in milliseconds.
HalvicMessage message(std::string id, std::string author_id, std::string content, std::int64_t created_at = 1000) {
    HalvicMessage m;
    m.id = std::move(id);
    m.channel_id = "c-1";
    m.author.id = std::move(author_id);
    m.author.username = m.author.id;
    m.author.display_name = "Anna " + m.author.id;
    m.content = std::move(content);
    m.created_at = created_at;
    return m;
}

HalvicAttachment picture(std::string url, std::string name = "bild.png") {
    HalvicAttachment a;
    // Built before name is moved from below; the other order would leave the id without the name.
    a.id = "a-" + name;
    a.url = std::move(url);
    a.name = std::move(name);
    a.kind = "image";
    return a;
}

class ChatView : public ::testing::Test {
protected:
    // Draws nothing, so a test can add messages or change the selection before the first frame.
    // Tests that click call ui.frames themselves beforehand.
    void SetUp() override {
        t.sign_in();
        apply_theme(t.app);
        // The app shares the fakes with the fixture, which keeps its own typed pointers to queue
        // answers and read what was recorded.
        t.app.file_picker = picker;
        t.app.url_opener = opener;
        t.app.toolkit = toolkit;
        HalvicServer server;
        server.id = "s-1";
        server.name = "Studio";
        HalvicChannel channel;
        channel.id = "c-1";
        channel.name = "allgemein";
        channel.type = "text";
        server.channels.push_back(channel);
        t.app.servers.push_back(server);
        t.app.selected_server_id = "s-1";
        t.app.selected_channel_id = "c-1";
        t.app.view = MainView::Chat;
    }

    std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const JobRequest& r : t.jobs->requests) n += testing::name_of(r) == name;
        return n;
    }
    // The items of the last frame with that label, in drawing order.
    std::vector<testing::UiHarness::Item> all(std::string_view label) const {
        std::vector<testing::UiHarness::Item> out;
        for (const auto& item : ui.items())
            if (item.label == label) out.push_back(item);
        return out;
    }
    void right_click_at(ImVec2 at) { right_click_at(at, ui); }
    static void right_click_at(ImVec2 at, testing::UiHarness& on) {
        on.move_mouse(at);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[1] = true;
        on.frame();
        io.MouseDown[1] = false;
        on.frames(2);
    }
    // The main area drawn alone, for the texts it draws. It takes the item hooks from
    // `ui`, so a test uses either one.
    testing::ViewHarness& main_area() {
        if (!main_area_) main_area_.emplace(t.app, draw_main_area);
        return *main_area_;
    }
    // The texts of the main area's next two frames (the second at its settled layout).
    const testing::TextLog& main_area_texts() {
        main_area().frame();
        main_area().frame();
        return main_area().log();
    }
    // Opens the menu of the only (or first) message row.
    void open_menu_of_first_row() {
        const ImGuiWindow* list = find_list_window();
        ASSERT_NE(list, nullptr);
        right_click_at(ImVec2(list->Pos.x + 200, list->Pos.y + 20));
    }
    // A channel of plain messages with more to load before them, drawn until settled;
    // the list's window.
    ImGuiWindow* long_list_with_older_pages(int count) {
        t.app.has_more = true;
        for (int i = 0; i < count; ++i) t.app.messages.push_back(message("m-" + std::to_string(i), "u-2", "Text", 1000 + i));
        ui.frames(3);
        return find_list_window();
    }
    // One turn of the mouse wheel upwards over the list, and the frames that follow it.
    void turn_wheel_up_over(const ImGuiWindow* list) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(list->Pos.x + 100, list->Pos.y + 100);
        io.MouseWheel = 2.0f;
        ui.frame();
        io.MouseWheel = 0;
        ui.frames(2);
    }
    // A channel of rows that wrap differently at each width, some with a reply line; each
    // author has a banner colour of its own ("#80" and the row's number), so that a row is
    // found on screen by its avatar.
    void add_wrapping_rows(int count) {
        std::string words;
        for (int i = 0; i < count; ++i) {
            words.clear();
            for (int w = 0; w < (i % 9) * 14; ++w) words += "ein Wort ";
            HalvicMessage m = message("w-" + std::to_string(i), "u-2", "Nachricht " + std::to_string(i) + ": " + words,
                                      1000 + i);
            char colour[8];
            std::snprintf(colour, sizeof colour, "#80%04x", static_cast<unsigned>(i));
            m.author.banner_color = colour;
            if (i % 5 == 0) m.reply_to = HalvicReplyRef{"w-0", std::string("die erste"), std::string("Anna")};
            t.app.messages.push_back(std::move(m));
        }
    }
    // The top of each row's avatar as the last frame painted it, by row number.
    std::map<int, float> avatar_tops() const {
        std::map<int, float> tops;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list) {
            for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
                if ((vertex.col & 0xff) != 0x80 || (vertex.col >> 24) != 0xff) continue;
                const int row = static_cast<int>(((vertex.col >> 8) & 0xff) << 8 | ((vertex.col >> 16) & 0xff));
                if (static_cast<std::size_t>(row) >= t.app.messages.size()) continue;
                auto [it, inserted] = tops.try_emplace(row, vertex.pos.y);
                if (!inserted) it->second = std::min(it->second, vertex.pos.y);
            }
        }
        return tops;
    }
    static ImGuiWindow* find_list_window() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* window : g.Windows) {
            if (window->Active && std::string_view(window->Name).find("message_list") != std::string_view::npos) return window;
        }
        return nullptr;
    }
    void type_draft(std::string_view text) {
        ui.frames(2);  // the composer settles at its new height
        ASSERT_TRUE(ui.click("##draft"));
        ui.type(text);
        ui.frame();
    }
    void press_enter() {
        ui.press_key(ImGuiKey_Enter);
        ui.frame();
    }

    testing::TestClientApp t;
    std::shared_ptr<testing::QueuedFilePicker> picker = std::make_shared<testing::QueuedFilePicker>();
    std::shared_ptr<testing::RecordingUrlOpener> opener = std::make_shared<testing::RecordingUrlOpener>();
    std::shared_ptr<testing::RecordingToolkit> toolkit = std::make_shared<testing::RecordingToolkit>();
    testing::UiHarness ui{[this] { draw_frame(t.app); }};
    std::optional<testing::ViewHarness> main_area_;
};

// The composer of channel "c-1" as a view of its own.
void draw_composer_of_c1(ClientApp& app, const ThemePalette& palette) { draw_composer(app, palette, "c-1"); }

// ---- Title, header and drops ----------------------------------------------------------

TEST_F(ChatView, TitleAndConversationFlag) {
    // A selected server that is loaded decides alone: "d-1" is then a missing channel titled "#
    // Kanal", although a conversation with that id exists. When no server is selected or its id is
    // not loaded, the id is looked up among the conversations.
    HalvicDm dm;
    dm.id = "d-1";
    dm.name = "Berta";
    t.app.dms.push_back(dm);
    struct Case {
        const char* name;
        std::optional<std::string> server;
        std::string channel;
        std::string title;
        bool direct;
    };
    const Case cases[] = {
        {"channel of the server", "s-1", "c-1", "# allgemein", false},
        {"server lacks the channel", "s-1", "d-1", "# Kanal", false},
        {"conversation", std::nullopt, "d-1", "Berta", true},
        {"unknown conversation", std::nullopt, "x-9", "Direktnachricht", true},
        {"selected server not loaded", "s-9", "d-1", "Berta", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.selected_server_id = c.server;
        t.app.selected_channel_id = c.channel;
        const ChatTitle title = chat_title(t.app, c.channel);
        EXPECT_EQ(title.text, c.title);
        EXPECT_EQ(title.direct, c.direct);
        // The header is checked against the same flag: the member list belongs to server channels
        // and the call button to conversations, while search and pins appear in both.
        ui.frames(2);
        EXPECT_EQ(ui.find("Mitglieder").has_value(), !c.direct);
        EXPECT_EQ(ui.find("📞 Anrufen").has_value(), c.direct);
        EXPECT_TRUE(ui.find("Suche") && ui.find("Angepinnt"));
    }
}

TEST_F(ChatView, PinsToggleSendsItsRequestOnlyWhenOpening) {
    ui.frames(2);
    ASSERT_TRUE(ui.click("Angepinnt"));
    EXPECT_EQ(t.app.inspector, InspectorMode::Pins);
    ui.frames(2);
    ASSERT_TRUE(ui.click("Angepinnt"));
    EXPECT_EQ(t.app.inspector, InspectorMode::None);
    // Two clicks, one request: closing the inspector asks for nothing.
    ASSERT_EQ(t.jobs->of<JobRequest::Pins>().size(), 1u);
    EXPECT_EQ(t.jobs->of<JobRequest::Pins>()[0], (JobRequest::Pins{"c-1", "session-1"}));
    ui.frames(2);
    ASSERT_TRUE(ui.click("Suche"));
    EXPECT_EQ(t.app.inspector, InspectorMode::Search);
    ui.frames(2);
    ASSERT_TRUE(ui.click("Mitglieder"));
    EXPECT_EQ(t.app.inspector, InspectorMode::Members);
    // Counts requests of any kind, so it also shows that opening the search and the member list
    // sends nothing.
    EXPECT_EQ(t.jobs->requests.size(), 1u);
}

TEST_F(ChatView, DroppedFilesWithAPathAreUploadedOnlyWhileAChannelIsOpen) {
    ui.frames(2);
    // The middle file has no path, so three drops lead to two uploads, and pending_uploads counts
    // those two.
    t.app.dropped_files = {{"/tmp/a.txt"}, {std::nullopt}, {"/tmp/b.png"}};
    ui.frame();
    EXPECT_EQ(t.app.pending_uploads, 2u);
    const auto uploads = t.jobs->of<JobRequest::Upload>();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], (JobRequest::Upload{"/tmp/a.txt", "session-1", "csrf-1"}));
    EXPECT_EQ(uploads[1].path, "/tmp/b.png");
    EXPECT_TRUE(t.app.dropped_files.empty());

    // Two situations that must discard a drop: the chat view without a selected channel, then a
    // selected channel behind the friends view.
    for (auto place : {0, 1}) {
        if (place == 0) t.app.selected_channel_id.reset();  // the placeholder
        if (place == 1) {
            t.app.selected_channel_id = "c-1";
            t.app.view = MainView::Friends;
        }
        t.app.dropped_files = {{"/tmp/c.txt"}};
        ui.frame();
        EXPECT_TRUE(t.app.dropped_files.empty());
    }
    // Returning to the chat would start the uploads now if the earlier drops had been kept
    // somewhere.
    t.app.view = MainView::Chat;
    ui.frame();
    EXPECT_EQ(t.jobs->of<JobRequest::Upload>().size(), 2u);  // nothing kept for later
}

// Items arrive as the window system names them: a link is not a file and starts nothing;
// a local file's URI and a plain path are uploaded.
TEST_F(ChatView, DroppedLinksAreIgnoredAndLocalFilesUploaded) {
    ui.frames(2);
    const auto drop = [&](std::initializer_list<std::string_view> texts) {
        for (std::string_view text : texts) t.app.dropped_files.push_back(DroppedItem{dropped_item_path(text)});
        ui.frame();
    };
    drop({"https://example.org/x.txt"});
    EXPECT_EQ(t.app.pending_uploads, 0u);
    EXPECT_TRUE(t.jobs->requests.empty());

    drop({"file:///tmp/gr%C3%BC%C3%9Fe%20an%20alle.txt", "https://example.org/y.txt", "file://elsewhere/tmp/z.txt",
          "/tmp/b.png"});
    EXPECT_EQ(t.app.pending_uploads, 2u);
    const auto uploads = t.jobs->of<JobRequest::Upload>();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], (JobRequest::Upload{"/tmp/grüße an alle.txt", "session-1", "csrf-1"}));
    EXPECT_EQ(uploads[1].path, "/tmp/b.png");
}

// The top of the chat view: the open chat's title, or the placeholder alone while no chat
// is open (also while a voice room of the server stays selected).
TEST_F(ChatView, TitleOrThePlaceholderAlone) {
    HalvicChannel room;
    room.id = "v-1";
    room.name = "Lounge";
    room.type = "voice";
    t.app.servers[0].channels.push_back(room);
    t.app.messages = {message("m-1", "u-2", "aus allgemein")};
    constexpr const char* kPlaceholder = "Kanal oder Unterhaltung auswählen";
    struct Case {
        const char* name;
        std::optional<std::string> server, channel;
        std::string first_line;  // how the first line of the view begins
    };
    const Case cases[] = {
        {"nothing open", "s-1", std::nullopt, kPlaceholder},
        {"a voice room left open", "s-1", "v-1", kPlaceholder},
        {"nothing open at home", std::nullopt, std::nullopt, kPlaceholder},
        {"a channel of the server", "s-1", "c-1", "# allgemein "},
        {"the server lacks the channel", "s-1", "x-9", "# Kanal "},
        {"an unknown conversation", std::nullopt, "x-9", "Direktnachricht "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.selected_server_id = c.server;
        t.app.selected_channel_id = c.channel;
        const std::vector<std::string> lines = main_area_texts().lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].starts_with(c.first_line)) << lines[0];
        if (c.first_line == kPlaceholder) {
            EXPECT_EQ(lines, std::vector<std::string>{kPlaceholder});  // nothing else of the chat view
        } else {
            EXPECT_FALSE(main_area().log().shows(kPlaceholder));
        }
    }
}

// Leaving a voice room from its view shows the chat view with the room still open. The
// room has no messages: the list left from the text channel before is not shown under
// the room's name, nothing is sent to the room, and the placeholder asks for a channel.
TEST_F(ChatView, AVoiceRoomLeftOpenShowsThePlaceholderNotAnotherChannelsMessages) {
    HalvicChannel room;
    room.id = "v-1";
    room.name = "Lounge";
    room.type = "voice";
    t.app.servers[0].channels.push_back(room);
    t.app.messages = {message("m-1", "u-2", "aus allgemein")};
    t.app.selected_channel_id = "v-1";
    t.app.draft = "hallo";
    t.app.dropped_files = {{"/tmp/a.txt"}};
    EXPECT_EQ(chat_channel(t.app), std::nullopt);
    ui.frames(2);
    EXPECT_FALSE(ui.find("Mitglieder"));  // no header
    EXPECT_FALSE(find_list_window());
    EXPECT_FALSE(ui.find("Senden"));
    EXPECT_TRUE(t.app.dropped_files.empty());
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_EQ(t.app.selected_channel_id, "v-1");  // the room stays open

    // The text channel shows its chat again; so does a conversation, whose call room has
    // the conversation's id.
    t.app.selected_channel_id = "c-1";
    EXPECT_EQ(chat_channel(t.app), "c-1");
    ui.frames(2);
    EXPECT_TRUE(ui.find("Mitglieder") && find_list_window());
    t.app.selected_server_id.reset();
    t.app.selected_channel_id = "v-1";  // a conversation's id: no server is selected
    EXPECT_EQ(chat_channel(t.app), "v-1");
    ui.frames(2);
    EXPECT_TRUE(ui.find("📞 Anrufen") && ui.find("Senden"));
}

// ---- Message list -----------------------------------------------------------------------

TEST_F(ChatView, LoadOlderAsksForThePageBeforeTheOldestMessage) {
    t.app.has_more = true;
    ui.frames(2);
    ASSERT_TRUE(ui.click("Ältere Nachrichten laden"));
    EXPECT_TRUE(t.jobs->requests.empty());  // an empty list sends nothing
    // The list runs from oldest to newest. The request carries the creation time of the first
    // entry, 5000, as the limit for the page.
    t.app.messages = {message("m-1", "u-2", "erste", 5000), message("m-2", "u-2", "zweite", 9000)};
    ui.frames(2);
    ASSERT_TRUE(ui.click("Ältere Nachrichten laden"));
    ASSERT_EQ(t.jobs->of<JobRequest::Messages>().size(), 1u);
    EXPECT_EQ(t.jobs->of<JobRequest::Messages>()[0], (JobRequest::Messages{"c-1", "session-1", 5000}));
    t.app.has_more = false;
    ui.frames(2);
    EXPECT_FALSE(ui.find("Ältere Nachrichten laden"));
}

// Editing and deleting need the viewer to be the author, copying needs some text. One's own
// message with text has six entries, one without text has five, and somebody else's message with
// text has four.
TEST_F(ChatView, MenuItemsForOwnOtherAndEmptyMessages) {
    using Items = std::vector<std::string>;
    EXPECT_EQ(message_menu_items(message("m", "u-me", "hallo"), "u-me"),
              (Items{"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren", "Bearbeiten", "Löschen"}));
    EXPECT_EQ(message_menu_items(message("m", "u-2", "hallo"), "u-me"),
              (Items{"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren"}));
    EXPECT_EQ(message_menu_items(message("m", "u-me", ""), "u-me"),
              (Items{"Antworten", "Reagieren", "Anpinnen / Lösen", "Bearbeiten", "Löschen"}));
    // Content is compared untrimmed: a blank counts as text.
    EXPECT_EQ(message_menu_items(message("m", "u-2", " "), "u-me").size(), 4u);
    // Nobody signed in: nothing is one's own.
    EXPECT_EQ(message_menu_items(message("m", "", "x"), "u-me").size(), 4u);
}

// Ids from the service name the rows' id scopes as plain bytes: two messages whose ids
// differ only before a "###" keep menus of their own, and the menu's action goes to the
// row that was clicked.
TEST_F(ChatView, RowIdsThatLookAlikeToTheToolkitKeepTheirOwnMenus) {
    t.app.messages = {message("a###x", "u-2", "erste"), message("b###x", "u-2", "zweite")};
    ui.frames(2);
    const ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    // Well inside the second (last) row.
    right_click_at(ImVec2(list->Pos.x + 200, list->Pos.y + last_message_list_stats().content_height - 30));
    EXPECT_EQ(all("Anpinnen / Lösen").size(), 1u);
    ASSERT_TRUE(ui.click("Anpinnen / Lösen"));
    EXPECT_EQ(t.jobs->of<JobRequest::TogglePin>(),
              (std::vector<JobRequest::TogglePin>{{"b###x", "c-1", "session-1", "csrf-1"}}));
}

TEST_F(ChatView, ContextMenuActions) {
    t.app.messages = {message("m-1", "u-me", "mein Text")};
    ui.frames(2);
    open_menu_of_first_row();
    for (const char* item : {"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren", "Bearbeiten", "Löschen"})
        EXPECT_TRUE(ui.find(item)) << item;

    ASSERT_TRUE(ui.click("Antworten"));
    ASSERT_TRUE(t.app.replying_to);
    EXPECT_EQ(t.app.replying_to->id, "m-1");
    EXPECT_FALSE(t.app.editing);
    // The closing shows in the frame after the click, since the items of the click's last frame
    // may still include the menu.
    ui.frame();
    EXPECT_FALSE(ui.find("Anpinnen / Lösen"));  // the menu closed

    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Bearbeiten"));
    EXPECT_EQ(t.app.draft, "mein Text");
    ASSERT_TRUE(t.app.editing);
    // Starting an edit leaves the reply in place; the two states are independent until something
    // is sent.
    EXPECT_TRUE(t.app.replying_to);  // stays

    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Text kopieren"));
    EXPECT_EQ(toolkit->clipboard, std::vector<std::string>{"mein Text"});

    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Anpinnen / Lösen"));
    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Löschen"));
    open_menu_of_first_row();
    // Reacting takes two steps: the menu entry opens a choice of emoji, which needs frames of its
    // own before one can be clicked.
    ASSERT_TRUE(ui.click("Reagieren"));
    ui.frames(2);
    ASSERT_TRUE(ui.click("❤️"));
    EXPECT_EQ(t.jobs->of<JobRequest::TogglePin>(),
              (std::vector<JobRequest::TogglePin>{{"m-1", "c-1", "session-1", "csrf-1"}}));
    EXPECT_EQ(t.jobs->of<JobRequest::DeleteMessage>(),
              (std::vector<JobRequest::DeleteMessage>{{"m-1", "session-1", "csrf-1"}}));
    EXPECT_EQ(t.jobs->of<JobRequest::ToggleReaction>(),
              (std::vector<JobRequest::ToggleReaction>{{"m-1", "❤️", "session-1", "csrf-1"}}));
    // Pinning, deleting and reacting just start jobs. The message stays in the list even after the
    // delete request.
    EXPECT_EQ(t.app.messages.size(), 1u);  // nothing changed locally
}

// The menu drawn offers what message_menu_items gives, in its order and nothing else:
// another user's message has neither "Bearbeiten" nor "Löschen", an empty one no "Text
// kopieren". The items are read from the texts they draw, and the row's own menu shows
// the same.
TEST_F(ChatView, DrawnMenuOffersWhatTheMessageAllows) {
    const std::string separator(32, '-');  // how the toolkit's text log writes a separator
    struct Case {
        const char* name;
        HalvicMessage message;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"own with text",
         message("m-1", "u-me", "mein Text"),
         {"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren", separator, "Bearbeiten", "Löschen"}},
        {"another's with text", message("m-1", "u-2", "dein Text"),
         {"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren"}},
        {"own without text", message("m-1", "u-me", ""),
         {"Antworten", "Reagieren", "Anpinnen / Lösen", separator, "Bearbeiten", "Löschen"}},
        {"another's without text", message("m-1", "u-2", ""), {"Antworten", "Reagieren", "Anpinnen / Lösen"}},
    };
    const auto items_of = [&](const Case& c) {
        std::vector<std::string> items = c.lines;
        std::erase(items, separator);
        return items;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> items = items_of(c);
        EXPECT_EQ(message_menu_items(c.message, "u-me"), items);
        t.app.messages = {c.message};
        ui.frames(2);
        open_menu_of_first_row();
        for (const char* item : {"Antworten", "Reagieren", "Anpinnen / Lösen", "Text kopieren", "Bearbeiten", "Löschen"}) {
            const bool offered = std::find(items.begin(), items.end(), item) != items.end();
            EXPECT_EQ(ui.find(item).has_value(), offered) << item;
        }
        ui.press_key(ImGuiKey_Escape);
        ui.frame();
    }
    EXPECT_TRUE(t.jobs->requests.empty());

    // The items alone, drawn into a view of their own (this harness takes the item hooks).
    const Case* shown = &cases[0];
    testing::ViewHarness view(t.app, [&](ClientApp& app, const ThemePalette& palette) {
        draw_message_menu_items(app, shown->message, palette, "c-1", "u-me");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown = &c;
        view.frame();
        std::vector<std::string> lines;
        std::istringstream text(view.log().text());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// Escape closes whichever menu is open, a submenu together with its menu, and chooses
// nothing. Without a menu it does what it did: the draft field stops editing and keeps its
// text, and the lightbox closes.
TEST_F(ChatView, EscapeClosesEachMenu) {
    t.app.messages = {message("m-1", "u-me", "mein Text")};
    ui.frames(2);
    struct Case {
        const char* name;
        std::function<void()> open;
        const char* item;  // shown while it is open
    };
    const Case cases[] = {
        {"server menu", [&] { ASSERT_TRUE(ui.click("\xE2\x8B\xAF##server_menu")); ui.frame(); }, "Einladungslink kopieren"},
        {"message menu", [&] { open_menu_of_first_row(); }, "Anpinnen / Lösen"},
        {"reaction submenu",
         [&] {
             open_menu_of_first_row();
             ASSERT_TRUE(ui.click("Reagieren"));
             ui.frames(2);
         },
         "👀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_TRUE(ui.find(c.item));
        ui.press_key(ImGuiKey_Escape);
        ui.frame();
        EXPECT_FALSE(ui.find(c.item));
        EXPECT_FALSE(ui.find("Anpinnen / Lösen"));
        ui.frames(2);
        EXPECT_FALSE(ui.find(c.item));  // stays closed
    }
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_FALSE(t.app.replying_to || t.app.editing || t.app.channel_window_open);

    type_draft("Entwurf");
    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    ui.type("x");
    ui.frame();
    EXPECT_EQ(t.app.draft, "Entwurf");
    t.app.lightbox_url = std::string(kBase) + "/files/bild.png";
    ui.frame();
    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    EXPECT_FALSE(t.app.lightbox_url);
}

// After "Bearbeiten" and "Antworten" the draft field has the keyboard focus with the cursor
// at the end of its text, and after "Suche" the search field has it: what is typed next
// lands there without a click, added to the text rather than replacing it.
TEST_F(ChatView, TypingAfterEditReplyAndSearchLandsInTheirFields) {
    t.app.messages = {message("m-1", "u-me", "mein Text")};
    ui.frames(2);
    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Bearbeiten"));
    ui.type(" (neu)");
    ui.frame();
    EXPECT_EQ(t.app.draft, "mein Text (neu)");

    // The field is left with its cursor at the start; "Antworten" puts it at the end again.
    ui.press_key(ImGuiKey_Home);
    ui.frame();
    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    open_menu_of_first_row();
    ASSERT_TRUE(ui.click("Antworten"));
    ui.type("!");
    ui.frame();
    EXPECT_EQ(t.app.draft, "mein Text (neu)!");
    ASSERT_TRUE(t.app.replying_to && t.app.editing);

    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    ASSERT_TRUE(ui.click("Suche"));
    ui.frame();
    ui.type("Plan");
    ui.frame();
    EXPECT_EQ(t.app.search_query, "Plan");
    EXPECT_EQ(t.app.draft, "mein Text (neu)!");
    EXPECT_FALSE(t.jobs->of<JobRequest::Search>().empty());
    EXPECT_EQ(t.app.focus_target, FocusTarget::None);
}

// Without an author name the word "Antwort" stands in for it. The quoted text goes in unshortened,
// line breaks included.
TEST_F(ChatView, ReplyLineText) {
    HalvicReplyRef reply;
    reply.id = "m-0";
    EXPECT_EQ(reply_line_text(reply), "↳ Antwort: ");
    reply.author_name = "Berta";
    reply.content = "Zitat\nzweite Zeile";
    EXPECT_EQ(reply_line_text(reply), "↳ Berta: Zitat\nzweite Zeile");
}

// A reply's line stands whole above its message's header; a message without a reply has
// none.
TEST_F(ChatView, ReplyLinesStandAboveTheirMessages) {
    struct Case {
        const char* name;
        std::optional<std::string> author, content;
        bool reply;
        std::vector<std::string> lines;  // the reply's lines as drawn
    };
    const Case cases[] = {
        {"author and text", "Berta", "Zitat", true, {"↳ Berta: Zitat"}},
        {"neither author nor text", std::nullopt, std::nullopt, true, {"↳ Antwort: "}},
        {"a text of two lines, shown whole", "Berta", "Zitat\nzweite Zeile", true, {"↳ Berta: Zitat", "zweite Zeile"}},
        {"no reply", std::nullopt, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HalvicMessage m = message("m-1", "u-2", "hallo");
        if (c.reply) m.reply_to = HalvicReplyRef{"m-0", c.content, c.author};
        t.app.messages = {m};
        const std::vector<std::string> lines = main_area_texts().lines();
        const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Anna u-2 "); });
        ASSERT_NE(header, lines.end());
        const std::size_t reply_lines = c.lines.size();
        ASSERT_GE(static_cast<std::size_t>(header - lines.begin()), reply_lines);
        EXPECT_EQ(std::vector<std::string>(header - static_cast<std::ptrdiff_t>(reply_lines), header), c.lines);
        EXPECT_EQ(main_area().log().count("↳"), c.reply ? 1u : 0u);
    }
}

// What the context menu starts shows in the composer: "Antworten" the reply bar with the
// author's name, "Bearbeiten" the edit bar with the message's id, each until its "✕".
TEST_F(ChatView, MenuChoicesShowTheirBarsInTheComposer) {
    HalvicMessage theirs = message("m-1", "u-2", "frage");
    theirs.author.nickname = "Bertie";
    t.app.messages = {theirs, message("m-2", "u-me", "mein Text")};
    testing::ViewHarness& view = main_area();
    view.frame();
    view.frame();
    const ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    right_click_at(ImVec2(list->Pos.x + 200, list->Pos.y + 20), view.ui());
    ASSERT_TRUE(view.click("Antworten"));
    EXPECT_TRUE(main_area_texts().shows("Antwort an Bertie"));
    EXPECT_FALSE(view.log().shows("Nachricht bearbeiten"));

    right_click_at(ImVec2(list->Pos.x + 200, list->Pos.y + last_message_list_stats().content_height - 30), view.ui());
    ASSERT_TRUE(view.click("Bearbeiten"));
    EXPECT_TRUE(main_area_texts().shows_in_order({"Antwort an Bertie", "Nachricht bearbeiten (m-2)"}))
        << view.log().text();

    ASSERT_TRUE(view.click("✕##reply_bar"));
    EXPECT_FALSE(main_area_texts().shows("Antwort an"));
    EXPECT_TRUE(view.log().shows("Nachricht bearbeiten (m-2)"));
    ASSERT_TRUE(view.click("✕##edit_bar"));
    EXPECT_FALSE(main_area_texts().shows("Nachricht bearbeiten"));
}

// A long channel: rows are measured once, only the visible ones are drawn, an older page
// in front measures only its own rows, and a changed message only itself.
TEST_F(ChatView, LongChannelsMeasureOnceAndDrawOnlyVisibleRows) {
    // Alternating authors and reactions on each seventh message give the rows different contents,
    // so that their heights are not simply one constant.
    for (int i = 0; i < 3000; ++i) {
        HalvicMessage m = message("m-" + std::to_string(i), i % 2 ? "u-me" : "u-2", "Nachricht " + std::to_string(i),
                                  1000 + i);
        if (i % 7 == 0) m.reactions.push_back({"👍", 3, i % 2 == 0});
        t.app.messages.push_back(std::move(m));
    }
    t.app.scroll_to_bottom = true;
    ui.frame();
    // The counters describe the last frame: 3000 rows are measured in the first one, and none
    // later while nothing changes.
    EXPECT_EQ(last_message_list_stats().rows_measured, 3000u);
    ui.frames(2);
    const MessageListStats& stats = last_message_list_stats();
    EXPECT_EQ(stats.rows_measured, 0u);
    EXPECT_GT(stats.rows_drawn, 0u);
    // A loose bound for a window 800 high: far fewer than 3000 rows drawn, without tying the test
    // to exact row heights.
    EXPECT_LT(stats.rows_drawn, 40u);
    // At the bottom.
    const ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);
    // The scroll range must reflect the whole channel and not just the drawn rows, which an
    // average of 30 per row bounds from below.
    EXPECT_GT(list->ScrollMax.y, 3000 * 30.0f);

    std::vector<HalvicMessage> page;
    for (int i = 0; i < 50; ++i) page.push_back(message("o-" + std::to_string(i), "u-2", "alt", 10 + i));
    prepend_older_page(t.app.messages, std::move(page));
    ui.frame();
    // The old rows have moved by 50 places, so a height remembered by position would be wrong
    // here; 50 means that they kept theirs.
    EXPECT_EQ(last_message_list_stats().rows_measured, 50u);

    // After the page of 50 in front, index 100 holds "m-50" and index 200 holds "m-150". One is
    // replaced by an edited copy and the other gains a reaction in place; both ways of changing a
    // message must be noticed, which makes 2.
    HalvicMessage edited = t.app.messages[100];
    edited.content += " und noch viel mehr Text, der die Zeile verlängert";
    edited.edited_at = 99;
    replace_message(t.app.messages, edited);
    t.app.messages[200].reactions.push_back({"🔥", 1, false});
    ui.frame();
    EXPECT_EQ(last_message_list_stats().rows_measured, 2u);
}

// An older page put in front keeps what was read where it was: the view moves down by the
// page's height, from the middle of the list and from its top, also when the last page
// takes the load-older button away; a wheel turn afterwards still scrolls.
TEST_F(ChatView, AnOlderPageInFrontLeavesTheRowsInViewWhereTheyWere) {
    ImGuiWindow* list = long_list_with_older_pages(300);
    ASSERT_NE(list, nullptr);
    int pages = 0;
    auto older_page = [&](bool more) {
        std::vector<HalvicMessage> page;
        for (int i = 0; i < 40; ++i) {
            page.push_back(message("o" + std::to_string(pages) + "-" + std::to_string(i), "u-2",
                                   i % 3 ? "alt" : "alt und länger, mit einer zweiten Zeile " + std::string(120, 'x'),
                                   100 - pages * 50 + i));
        }
        ++pages;
        prepend_older_page(t.app.messages, std::move(page));
        t.app.has_more = more;
    };
    struct Case {
        const char* name;
        float from;  // the scroll position before, as a share of the way down
        bool more;   // the page is not the last
    };
    for (const Case& c : {Case{"middle", 0.5f, true}, Case{"top", 0.0f, true}, Case{"last page at the top", 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        ImGui::SetScrollY(list, list->ScrollMax.y * c.from);
        ui.frames(2);
        const float before = list->Scroll.y;
        const float height_before = last_message_list_stats().content_height;
        older_page(c.more);
        ui.frame();
        const float grown = last_message_list_stats().content_height - height_before;
        EXPECT_GT(grown, 40 * 30.0f);
        EXPECT_NEAR(list->Scroll.y, before + grown, 0.5f);
    }
    const float settled = list->Scroll.y;
    turn_wheel_up_over(list);
    EXPECT_LT(list->Scroll.y, settled - 20.0f);
}

// A new width measures the rows in view at once and the others over the frames that
// follow: the row at the top of the view keeps its place through a live resize and while
// the rest is measured, the rows in view are drawn at their final places from the first
// frame of a width on, and the scroll range ends at the list's true height.
TEST_F(ChatView, ANewWidthKeepsTheTopRowInPlaceWhileTheOtherRowsAreMeasured) {
    constexpr int kRows = 3000;
    add_wrapping_rows(kRows);
    t.app.scroll_to_bottom = true;
    ui.frames(3);
    ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    // A row without a reply line begins exactly at the top of the view, well up the list.
    ImGui::SetScrollY(list, list->ScrollMax.y * 0.4f);
    ui.frames(2);
    const float view_top = list->InnerRect.Min.y;
    int row = -1;
    for (const auto& [number, top] : avatar_tops()) {
        if (top > view_top + 5.0f && number % 5 != 0) {
            row = number;
            ImGui::SetScrollY(list, list->Scroll.y + (top - 5.0f - view_top));  // less the row's margin
            break;
        }
    }
    ASSERT_GE(row, 0);
    ui.frames(2);
    const float place = avatar_tops().at(row);
    ASSERT_NEAR(place, view_top + 5.0f, 1.0f);

    // A live drag, a new width every frame.
    ImGuiIO& io = ImGui::GetIO();
    for (float width : {1240.0f, 1180.0f, 1100.0f, 1000.0f, 1060.0f, 1220.0f, 1300.0f, 960.0f}) {
        SCOPED_TRACE(width);
        io.DisplaySize.x = width;
        ui.frame();
        EXPECT_LT(last_message_list_stats().rows_measured, std::size_t{kRows} / 2);
        EXPECT_GT(last_message_list_stats().rows_at_other_width, 0u);
        ASSERT_TRUE(avatar_tops().contains(row));
        EXPECT_NEAR(avatar_tops().at(row), place, 0.5f);
    }
    const std::map<int, float> first_frame_at_width = avatar_tops();

    // The rest is measured over the following frames, which the list asks the window for;
    // then it asks no more.
    FramePacer pacer(std::chrono::milliseconds(16));
    Clock::time_point now{};
    int frames = 0;
    do {
        ui.frame();
        pacer.frame_drawn(now, false, ui.last_stamp(), frame_follow_up(now));
        now += std::chrono::milliseconds(16);
        ++frames;
    } while (pacer.wants_frame() && frames < 2000);
    EXPECT_FALSE(pacer.wants_frame());
    EXPECT_GT(frames, 1);
    EXPECT_EQ(last_message_list_stats().rows_at_other_width, 0u);
    auto expect_same_places = [&](const std::map<int, float>& before) {
        const std::map<int, float> now = avatar_tops();
        ASSERT_EQ(now.size(), before.size());
        for (const auto& [number, top] : before) {
            ASSERT_TRUE(now.contains(number)) << number;
            EXPECT_NEAR(now.at(number), top, 0.05f) << number;
        }
    };
    expect_same_places(first_frame_at_width);

    // The scroll bar dragged far down right after a new width, to rows not measured yet:
    // they are drawn at their final places at once.
    io.DisplaySize.x = 1120;
    ui.frame();
    ImGui::SetScrollY(list, list->ScrollMax.y * 0.9f);
    ui.frame();
    ASSERT_GT(last_message_list_stats().rows_at_other_width, 0u);
    const std::map<int, float> after_the_jump = avatar_tops();
    ASSERT_FALSE(after_the_jump.empty());
    EXPECT_GT(after_the_jump.begin()->first, kRows * 8 / 10);
    for (int i = 0; i < 2000 && last_message_list_stats().rows_at_other_width > 0; ++i) ui.frame();
    ui.frame();
    expect_same_places(after_the_jump);

    // The same rows measured whole at this width in one go (as another channel's list)
    // make the same height.
    const float settled_height = last_message_list_stats().content_height;
    EXPECT_NEAR(list->ScrollMax.y + list->InnerRect.GetHeight(), settled_height, 1.0f);
    t.app.selected_channel_id = "c-2";
    ui.frame();
    EXPECT_EQ(last_message_list_stats().rows_measured, std::size_t{kRows});
    EXPECT_FLOAT_EQ(last_message_list_stats().content_height, settled_height);
}

// At its end the list stays at its end through new widths, while the rest is measured
// and when a message arrives meanwhile: the last row sits at the bottom of the view.
TEST_F(ChatView, AListAtItsEndStaysThereThroughNewWidths) {
    constexpr int kRows = 3000;
    add_wrapping_rows(kRows);
    t.app.messages.back().content = "kurz";  // the last row is about as high as its avatar
    t.app.scroll_to_bottom = true;
    ui.frames(3);
    ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    auto expect_last_row_at_the_bottom = [&](int last) {
        EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);
        const auto tops = avatar_tops();
        ASSERT_TRUE(tops.contains(last));
        // Below its avatar only the rest of its short body, its margin and the space
        // below the list.
        const float avatar_bottom = tops.at(last) + 34.0f;
        EXPECT_LE(avatar_bottom, list->InnerRect.Max.y);
        EXPECT_GT(avatar_bottom, list->InnerRect.Max.y - 40.0f);
    };
    ImGuiIO& io = ImGui::GetIO();
    for (float width : {1180.0f, 1000.0f, 1240.0f, 900.0f}) {
        SCOPED_TRACE(width);
        io.DisplaySize.x = width;
        ui.frame();
        EXPECT_LT(last_message_list_stats().rows_measured, std::size_t{kRows} / 2);
        expect_last_row_at_the_bottom(kRows - 1);
    }
    ASSERT_GT(last_message_list_stats().rows_at_other_width, 0u);
    HalvicMessage arrived = message("w-neu", "u-me", "neu", 99999);
    arrived.author.banner_color = "#800bb8";  // row number 3000
    t.app.messages.push_back(arrived);
    ui.frame();
    expect_last_row_at_the_bottom(kRows);
    for (int i = 0; i < 2000 && last_message_list_stats().rows_at_other_width > 0; ++i) ui.frame();
    EXPECT_EQ(last_message_list_stats().rows_at_other_width, 0u);
    expect_last_row_at_the_bottom(kRows);
}

// The height kept for a row is the height its parts are drawn with.
TEST_F(ChatView, MeasuredBodyHeightMatchesTheDrawnOne) {
    HalvicMessage m = message("m-1", "u-2", "ein langer Text, der umbricht, wenn die Spalte schmal ist: " + std::string(300, 'x'));
    m.edited_at = 5;
    m.pinned = true;
    m.attachments = {picture("/files/a.png"), picture("/files/b.png"), HalvicAttachment{"f", "/files/c.txt", "c.txt", {}, {}, {}}};
    m.poll = HalvicPoll{"Eine Frage, lang genug, dass sie in der schmalen Spalte umbricht?", std::nullopt, 3,
                        {{0, "Ja", 1, true}, {1, "Nein, lieber an einem anderen Tag in der nächsten Woche", 2, false}}};
    for (int i = 0; i < 30; ++i) m.reactions.push_back({"👍", static_cast<std::uint64_t>(i), false});
    t.app.textures[std::string(kBase) + "/files/a.png"] = ImageTexture{7, 1200, 300};
    t.app.failed_images.insert(std::string(kBase) + "/files/b.png");
    float measured = 0, drawn = 0;
    testing::UiHarness body{[&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 800));
        ImGui::Begin("body");
        measured = measure_message_body(t.app, m, 300);
        drawn = draw_message_body(t.app, m, theme_palette(Theme::Graphite), 300);
        ImGui::End();
    }};
    body.frames(2);
    EXPECT_GT(measured, 400.0f);
    EXPECT_FLOAT_EQ(measured, drawn);
}

// ---- Message body -----------------------------------------------------------------------

// The header's marks: "(bearbeitet)" whenever an edit time is present (whatever its
// value), "📌" only while pinned is true; both after the time and before the text.
TEST_F(ChatView, HeaderMarksFollowTheEditAndThePin) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> edited_at;
        std::optional<bool> pinned;
        bool edited_mark, pin_mark;
    };
    const Case cases[] = {
        {"plain", std::nullopt, std::nullopt, false, false},
        {"edited", 5, std::nullopt, true, false},
        {"edited at time 0", 0, std::nullopt, true, false},
        {"pinned", std::nullopt, true, false, true},
        {"pinned false", std::nullopt, false, false, false},
        {"edited and pinned", 5, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HalvicMessage m = message("m-1", "u-2", "hallo");
        m.edited_at = c.edited_at;
        m.pinned = c.pinned;
        t.app.messages = {m};
        const testing::TextLog& log = main_area_texts();
        EXPECT_EQ(log.count("(bearbeitet)"), c.edited_mark ? 1u : 0u);
        EXPECT_EQ(log.count("📌"), c.pin_mark ? 1u : 0u);
        std::vector<std::string_view> header{"Anna u-2", "01:00"};
        if (c.edited_mark) header.push_back("(bearbeitet)");
        if (c.pin_mark) header.push_back("📌");
        header.push_back("hallo");
        EXPECT_TRUE(log.shows_in_order(header)) << log.text();
    }
}

// A picture that is neither loaded nor failed shows its loading line with its name as it
// is; a failed one shows nothing, a loaded one the picture.
TEST_F(ChatView, PictureLoadingLineUntilItLoadsOrFails) {
    const std::string url = std::string(kBase) + "/files/plan.png";
    const std::string loading = "🖼 plan%s##1.png wird geladen...";
    HalvicMessage m = message("m-1", "u-2", "Bild");
    m.attachments = {picture("/files/plan.png", "plan%s##1.png")};
    t.app.messages = {m};
    struct Case {
        const char* name;
        bool failed, loaded;
    };
    for (const Case& c : {Case{"asked for", false, false}, Case{"still on its way", false, false},
                          Case{"failed", true, false}, Case{"loaded", false, true}}) {
        SCOPED_TRACE(c.name);
        t.app.failed_images.clear();
        t.app.textures.clear();
        if (c.failed) t.app.failed_images.insert(url);
        if (c.loaded) t.app.textures[url] = ImageTexture{42, 100, 50};
        const testing::TextLog& log = main_area_texts();
        const bool loading_line = !c.failed && !c.loaded;
        EXPECT_EQ(log.count(loading), loading_line ? 1u : 0u) << log.text();
        EXPECT_EQ(log.shows("wird geladen"), loading_line);
        EXPECT_TRUE(log.shows_in_order({"Anna u-2", "Bild"}));
        EXPECT_EQ(painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{42})).has_value(), c.loaded);
    }
    EXPECT_EQ(t.jobs->of<JobRequest::FetchImage>().size(), 1u);
}

TEST(MessageTime, FormatAtUtcPlusOne) {
    struct Case {
        std::int64_t created_at;
        const char* text;
    };
    // Zero and negative times give no text. One millisecond past the epoch is already 01:00, 23:00
    // UTC wraps to 00:00, and 12:34:59.999 UTC becomes 13:34 because seconds are cut off, not
    // rounded.
    const Case cases[] = {
        {0, ""}, {-5, ""}, {1, "01:00"}, {23LL * 3600 * 1000, "00:00"}, {(12LL * 3600 + 34 * 60 + 59) * 1000 + 999, "13:34"},
        {1766361600000LL + 9 * 60 * 1000, "01:09"},  // midnight UTC of some day, plus nine minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created_at);
        EXPECT_EQ(message_time_text(c.created_at), c.text);
    }
}

// One factor serves both sides, the smallest of 360/w, 240/h and 1. For 1200 x 300 that is 0.3,
// giving 360 x 90; for 480 x 960 it is 0.25, giving 120 x 240; 100 x 50 keeps its size.
TEST(InlineImage, FitsInside360By240WithoutEnlarging) {
    struct Case {
        std::uint32_t w, h;
        float x, y;
    };
    const Case cases[] = {{1200, 300, 360, 90}, {100, 50, 100, 50}, {480, 960, 120, 240}, {360, 240, 360, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const ImVec2 size = inline_image_size(c.w, c.h);
        EXPECT_FLOAT_EQ(size.x, c.x);
        EXPECT_FLOAT_EQ(size.y, c.y);
    }
}

TEST_F(ChatView, PicturesAreRequestedOnceShownWhenLoadedAndOpenTheLightbox) {
    // Counts as a picture by its name's ending, whatever the case of the letters and despite the
    // general content type. The second file stays a link although its last field says "Image".
    HalvicAttachment by_name{"a", "/files/x", "FOTO.PNG", {}, std::string("application/octet-stream"), {}};
    HalvicAttachment text_file{"b", "/files/notiz.txt", "notiz.txt", {}, std::string("text/plain"), std::string("Image")};
    HalvicMessage first = message("m-1", "u-2", "");
    first.attachments = {by_name, text_file};
    HalvicMessage second = message("m-2", "u-2", "nochmal");
    second.attachments = {by_name};
    t.app.messages = {first, second};
    ui.frames(3);
    const std::string url = std::string(kBase) + "/files/x";
    // Two messages show the same address over three frames, yet one request goes out; the address
    // in images_in_flight marks it as already asked for.
    EXPECT_EQ(t.jobs->of<JobRequest::FetchImage>(), (std::vector<JobRequest::FetchImage>{{url, "session-1"}}));
    EXPECT_TRUE(t.app.jobs.images_in_flight->urls.contains(url));
    // The text file is a link; a click hands the resolved address to the opener.
    ASSERT_TRUE(ui.click("##link"));
    EXPECT_EQ(opener->opened, std::vector<std::string>{std::string(kBase) + "/files/notiz.txt"});

    // Loaded: drawn at its fitted size (with half a point of edge smoothing round it), and
    // a click opens the lightbox.
    t.app.messages[1].attachments.clear();
    // Setting the texture by hand stands for the finished download. The second message's
    // attachment is gone by now, so just one picture is painted and one item can be clicked.
    t.app.textures[url] = ImageTexture{42, 1200, 300};
    ui.frames(2);
    // Finds the picture in the draw data by its texture handle, 42. The expected size is 1200 x
    // 300 scaled by 0.3.
    const auto bounds = painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{42}));
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->width(), 360.0f, 1.01f);
    EXPECT_NEAR(bounds->height(), 90.0f, 1.01f);
    ASSERT_TRUE(ui.click("##message_image"));
    EXPECT_EQ(t.app.lightbox_url, url);
    // Still the request from the beginning: a loaded picture is not fetched again.
    EXPECT_EQ(t.jobs->of<JobRequest::FetchImage>().size(), 1u);
}

TEST_F(ChatView, FailedPicturesShowNothingAndAreNotAskedForAgain) {
    HalvicMessage m = message("m-1", "u-2", "");
    m.attachments = {picture("/files/kaputt.png")};
    t.app.messages = {m};
    // Keyed by the resolved address, as a failed download would be; with the bare
    // "/files/kaputt.png" the view would not recognise it.
    t.app.failed_images.insert(std::string(kBase) + "/files/kaputt.png");
    ui.frames(2);
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_FALSE(ui.find("##message_image"));
}

TEST_F(ChatView, TexturesGoWithTheirMessages) {
    HalvicMessage m = message("m-1", "u-2", "");
    m.attachments = {picture("/files/a.png")};
    t.app.messages = {m, message("m-2", "u-2", "text")};
    t.app.textures[std::string(kBase) + "/files/a.png"] = ImageTexture{11, 10, 10};
    // No message refers to this address, so drawing the view releases handle 12 while 11 stays in
    // use. Removing "m-1" takes away the last reference to 11, and the order of releases shows
    // that each went at its own time.
    t.app.textures["https://elsewhere.example/old.png"] = ImageTexture{12, 10, 10};
    ui.frames(2);
    EXPECT_EQ(toolkit->released, std::vector<std::uint64_t>{12});
    remove_messages(t.app.messages, "m-1");
    ui.frames(2);
    EXPECT_EQ(toolkit->released, (std::vector<std::uint64_t>{12, 11}));
    EXPECT_TRUE(t.app.textures.empty());
}

// A long channel of large pictures keeps textures only up to the budget: those of rows far
// from the view are let go (the lightbox's stays), their rows keep their heights, and a
// row that comes back into view stands in a card of the picture's size and asks for the
// picture again.
TEST_F(ChatView, FarPicturesGiveUpTheirTexturesAndKeepTheirPlaces) {
    constexpr int kPictures = 60;
    auto url_of = [](int i) { return std::string(kBase) + "/files/p-" + std::to_string(i) + ".png"; };
    for (int i = 0; i < kPictures; ++i) {
        HalvicMessage m = message("m-" + std::to_string(i), "u-2", "Bild " + std::to_string(i), 1000 + i);
        m.attachments = {picture("/files/p-" + std::to_string(i) + ".png")};
        t.app.messages.push_back(std::move(m));
        t.app.textures[url_of(i)] = ImageTexture{static_cast<std::uint64_t>(1000 + i), 960, 960};
    }
    t.app.lightbox_url = url_of(0);
    t.app.scroll_to_bottom = true;
    ui.frames(2);  // the second at the width beside the scroll bar
    const float height = last_message_list_stats().content_height;
    auto resident = [&] {
        std::size_t bytes = 0;
        for (const auto& [url, texture] : t.app.textures)
            if (texture.handle != 0) bytes += texture_bytes(texture.width, texture.height);
        return bytes;
    };
    EXPECT_LE(resident(), kTextureBudgetBytes);
    EXPECT_EQ(t.app.textures.size(), std::size_t{kPictures});  // sizes stay
    EXPECT_EQ(toolkit->released.size(), std::size_t{kPictures} - resident() / texture_bytes(960, 960));
    EXPECT_NE(t.app.textures[url_of(0)].handle, 0u);              // in the lightbox
    EXPECT_NE(t.app.textures[url_of(kPictures - 1)].handle, 0u);  // on screen
    EXPECT_EQ(t.app.textures[url_of(kPictures / 2)].handle, 0u);  // far away
    EXPECT_FLOAT_EQ(last_message_list_stats().content_height, height);
    EXPECT_TRUE(t.jobs->of<JobRequest::FetchImage>().empty());

    // Back at the top: the rows there ask for their pictures again and show cards of their
    // size meanwhile; the list keeps its height.
    t.app.lightbox_url.reset();
    ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, 0);
    ui.frames(2);
    EXPECT_FLOAT_EQ(last_message_list_stats().content_height, height);
    const auto asked = t.jobs->of<JobRequest::FetchImage>();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().url, url_of(1));
    EXPECT_FALSE(painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{1001})));
    EXPECT_TRUE(painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{1000})));
    EXPECT_EQ(all("##message_image").size(), asked.size() + 1);

    // The picture is back; texture arrivals push the farthest out, never one on screen.
    t.app.textures[url_of(1)].handle = 2001;
    ui.frames(2);
    EXPECT_TRUE(painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{2001})));
    EXPECT_LE(resident(), kTextureBudgetBytes);
    EXPECT_EQ(t.jobs->of<JobRequest::FetchImage>().size(), asked.size());
}

TEST_F(ChatView, PollVotesAndReactionChips) {
    HalvicMessage m = message("m-1", "u-2", "Abstimmung");
    m.poll = HalvicPoll{"Pizza?", std::nullopt, 3, {{0, "Ja", 1, false}, {4, "Nein", 2, true}}};
    m.reactions = {{"👍", 2, true}, {"🔥", 1, false}};
    t.app.messages = {m};
    ui.frames(2);
    const auto options = all("##poll_vote");
    ASSERT_EQ(options.size(), 2u);
    EXPECT_GE(options[0].max.x - options[0].min.x, 380.0f);
    EXPECT_NEAR(options[0].max.y - options[0].min.y, 28.0f, 4.0f);
    ui.click_at(options[1].centre());
    EXPECT_EQ(t.jobs->of<JobRequest::PollVote>(), (std::vector<JobRequest::PollVote>{{"m-1", 4, "session-1", "csrf-1"}}));
    ui.frames(2);
    const auto chips = all("##reaction");
    ASSERT_EQ(chips.size(), 2u);
    // Each chip is exactly its own size, one item spacing apart.
    EXPECT_FLOAT_EQ(chips[1].min.x - chips[0].max.x, ImGui::GetStyle().ItemSpacing.x);
    EXPECT_FLOAT_EQ(chips[0].max.y - chips[0].min.y, ImGui::GetTextLineHeight() + 6.0f);
    ui.click_at(chips[1].centre());
    EXPECT_EQ(t.jobs->of<JobRequest::ToggleReaction>(),
              (std::vector<JobRequest::ToggleReaction>{{"m-1", "🔥", "session-1", "csrf-1"}}));
    // The labels that go with the options.
    EXPECT_EQ(poll_option_label(*m.poll, m.poll->options[0]), "Ja  (1 · 33%)");
    EXPECT_EQ(poll_option_label(*m.poll, m.poll->options[1]), "✓ Nein  (2 · 67%)");
    HalvicPoll empty{"?", std::nullopt, 0, {{0, "A", 0, false}}};
    EXPECT_EQ(poll_option_label(empty, empty.options[0]), "A  (0 · 0%)");
}

// In the narrowest window with the inspector open, a poll's card keeps inside its column:
// a long question and long options wrap, and nothing reaches under the scroll bar.
TEST_F(ChatView, LongPollWrapsInsideANarrowColumn) {
    t.app.inspector = InspectorMode::Members;
    for (int i = 0; i < 12; ++i) t.app.messages.push_back(message("m-" + std::to_string(i), "u-2", "Text", 1000 + i));
    HalvicMessage m = message("m-poll", "u-2", "");
    const std::string long_option = "Eine Werkstattführung am Samstagvormittag mit anschließendem Mittagessen";
    m.poll = HalvicPoll{"Wie wollen wir den Abschluss des Projekts im kommenden Monat gemeinsam feiern?",
                        std::nullopt, 3, {{0, long_option, 1, false}, {1, "Nein", 2, true}}};
    t.app.messages.push_back(m);
    testing::UiHarness narrow{[this] { draw_frame(t.app); }, ImVec2(900, 600)};
    narrow.frames(3);
    const ImGuiWindow* list = find_list_window();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->ScrollbarY);
    std::vector<testing::UiHarness::Item> options;
    for (const auto& item : narrow.items())
        if (item.label == "##poll_vote") options.push_back(item);
    ASSERT_EQ(options.size(), 2u);
    for (const auto& option : options) {
        // Inside the row's margin of 18 and the card's of 10, left of the scroll bar.
        EXPECT_LE(option.max.x, list->InnerRect.Max.x - 18 - 10 + 0.5f);
        EXPECT_GT(option.max.x - option.min.x, 100.0f);
    }
    EXPECT_GT(options[0].max.y - options[0].min.y, 40.0f);  // wrapped onto more lines
    EXPECT_FLOAT_EQ(options[1].max.y - options[1].min.y, 28.0f);
    // The question above wraps too: the first option begins lines below the card's top.
    EXPECT_GT(options[1].min.y - options[0].max.y, 0.0f);
}

// The options wrap, so a vote that changes their counts has the row measured again.
TEST_F(ChatView, AVoteMeasuresThePollsRowAgain) {
    HalvicMessage m = message("m-1", "u-2", "");
    m.poll = HalvicPoll{"Pizza?", std::nullopt, 1, {{0, "Ja", 1, false}, {1, "Nein", 0, false}}};
    t.app.messages = {message("m-0", "u-2", "davor"), m};
    ui.frames(3);
    ASSERT_EQ(last_message_list_stats().rows_measured, 0u);
    HalvicPoll& poll = *t.app.messages[1].poll;
    poll.options[1].votes = 1;
    poll.options[1].voted = true;
    poll.total_votes = 2;
    ui.frame();
    EXPECT_EQ(last_message_list_stats().rows_measured, 1u);
}

// ---- Composer ---------------------------------------------------------------------------

TEST_F(ChatView, SendDecisionTable) {
    HalvicAttachment file{"f-1", "/files/f", "f.txt", {}, {}, {}};
    struct Case {
        const char* name;
        std::string draft;
        bool editing, replying, attachment;
        const char* sent;  // "send", "edit" or "none"
        std::string draft_after;
        std::string content = {};  // what is sent
    };
    // U+00A0, U+2003 and U+3000 are white space as much as the ASCII blanks are.
    const Case cases[] = {
        {"plain text", "  hallo  ", false, false, false, "send", "", "hallo"},
        {"blanks only", "   ", false, false, false, "none", "   "},
        {"other blanks only", "\u00A0\u2003\u3000\n", false, false, false, "none", "\u00A0\u2003\u3000\n"},
        {"text between other blanks", "\u3000hallo\u00A0", false, false, false, "send", "", "hallo"},
        {"empty with a file", "", false, false, true, "send", ""},
        {"reply", "ja", false, true, false, "send", "", "ja"},
        {"edit", " neu ", true, false, false, "edit", ""},
        {"edit between other blanks", "\u2003neu\u3000", true, false, false, "edit", ""},
        {"edit emptied", "  ", true, false, false, "none", "  "},
        {"edit emptied to other blanks", "\u00A0", true, false, false, "none", "\u00A0"},
        {"edit and reply", "neu", true, true, true, "edit", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.jobs->requests.clear();
        t.app.draft = c.draft;
        t.app.editing.reset();
        t.app.replying_to.reset();
        t.app.pending_attachments.clear();
        if (c.editing) t.app.editing = message("m-e", "u-me", "alt");
        if (c.replying) t.app.replying_to = message("m-r", "u-2", "frage");
        if (c.attachment) t.app.pending_attachments = {file};
        send_from_composer(t.app, "c-1");
        EXPECT_FALSE(t.app.editing);
        EXPECT_EQ(t.app.draft, c.draft_after);
        const std::string sent = c.sent;
        if (sent == "none") {
            EXPECT_TRUE(t.jobs->requests.empty());
        } else if (sent == "edit") {
            EXPECT_EQ(t.jobs->of<JobRequest::EditMessage>(),
                      (std::vector<JobRequest::EditMessage>{{"m-e", "neu", "session-1", "csrf-1"}}));
            EXPECT_EQ(t.app.replying_to.has_value(), c.replying);  // kept
            EXPECT_EQ(t.app.pending_attachments.size(), c.attachment ? 1u : 0u);
        } else {
            const auto sends = t.jobs->of<JobRequest::SendMessage>();
            ASSERT_EQ(sends.size(), 1u);
            EXPECT_EQ(sends[0].channel_id, "c-1");
            EXPECT_EQ(sends[0].content, c.content);
            EXPECT_EQ(sends[0].reply_to_id, c.replying ? std::optional<std::string>("m-r") : std::nullopt);
            EXPECT_EQ(sends[0].attachments.size(), c.attachment ? 1u : 0u);
            EXPECT_FALSE(t.app.replying_to);
            EXPECT_TRUE(t.app.pending_attachments.empty());
        }
    }
}

TEST_F(ChatView, EnterSendsShiftEnterDoesNotAndTheButtonDoes) {
    ui.frames(2);
    type_draft("hallo");
    press_enter();
    ASSERT_EQ(t.jobs->of<JobRequest::SendMessage>().size(), 1u);
    EXPECT_EQ(t.jobs->of<JobRequest::SendMessage>()[0].content, "hallo");
    EXPECT_EQ(t.app.draft, "");

    type_draft("zwei");
    // press_key handles just the key itself; modifiers are plain flags in the IO that last until
    // the test clears them.
    ImGui::GetIO().KeyShift = true;
    press_enter();
    ImGui::GetIO().KeyShift = false;
    ui.frame();
    EXPECT_EQ(t.jobs->of<JobRequest::SendMessage>().size(), 1u);
    // Shift+Enter neither sends nor leaves a line break in the draft, so the button afterwards
    // sends "zwei".
    EXPECT_EQ(t.app.draft, "zwei");
    ASSERT_TRUE(ui.click("Senden"));
    EXPECT_EQ(t.jobs->of<JobRequest::SendMessage>().size(), 2u);

    // Editing with the draft emptied: Enter leaves edit mode, the next Enter sends anew.
    t.app.editing = message("m-e", "u-me", "alt");
    ui.frames(2);
    // A single blank makes the draft empty once trimmed. Enter then ends the edit without a
    // request and leaves the blank standing, so the next draft is " neu" and is sent as "neu".
    type_draft(" ");
    press_enter();
    EXPECT_FALSE(t.app.editing);
    EXPECT_TRUE(t.jobs->of<JobRequest::EditMessage>().empty());
    type_draft("neu");
    press_enter();
    EXPECT_EQ(t.jobs->of<JobRequest::SendMessage>().back().content, "neu");
}

TEST_F(ChatView, TypingNoticeAtMostEvery2Point8Seconds) {
    auto [sender, outbox] = make_channel<std::string>();
    {
        // The outbox slot is shared state guarded by its mutex, so the sender is put in under the
        // lock. Notices then arrive at the receiver held by this test.
        std::lock_guard lock(t.app.jobs.realtime_outbox->mutex);
        t.app.jobs.realtime_outbox->sender = sender;
    }
    Instant now = Clock::now();
    // The app reads this variable by reference, so the test moves time on by assigning to now,
    // without waiting.
    t.app.now = [&now] { return now; };
    t.app.last_typing_sent = now - std::chrono::seconds(10);
    auto drain = [&outbox] {
        std::vector<std::string> texts;
        while (auto text = outbox.try_receive()) texts.push_back(*text);
        return texts;
    };
    ui.frames(2);
    ASSERT_TRUE(ui.click("##draft"));
    // Five characters 200 ms apart: the last comes 800 ms after the first, well inside the
    // interval, so one notice covers them.
    for (char c : std::string("hallo")) {
        ui.type(std::string(1, c));
        ui.frame();
        now += std::chrono::milliseconds(200);
    }
    EXPECT_EQ(drain(), std::vector<std::string>{R"({"channel_id":"c-1","type":"typing_start"})"});
    // The comparison is strict. At exactly 2800 ms the typed "x" sends nothing, and one
    // millisecond later "y" does.
    now = t.app.last_typing_sent + std::chrono::milliseconds(2800);  // exactly: not yet
    ui.type("x");
    ui.frame();
    EXPECT_TRUE(drain().empty());
    now += std::chrono::milliseconds(1);
    ui.type("y");
    ui.frame();
    EXPECT_EQ(drain().size(), 1u);
    // Deleting down to nothing sends nothing.
    now += std::chrono::seconds(5);
    // Ctrl+A selects the draft and Backspace removes it. The interval has long passed by then, so
    // the empty draft is what keeps a notice from being sent.
    ImGui::GetIO().KeyCtrl = true;
    ui.press_key(ImGuiKey_A);
    ui.frame();
    ImGui::GetIO().KeyCtrl = false;
    ui.press_key(ImGuiKey_Backspace);
    ui.frame();
    EXPECT_EQ(t.app.draft, "");
    EXPECT_TRUE(drain().empty());
}

TEST_F(ChatView, ChipsUploadsAndThePicker) {
    t.app.pending_attachments = {{"1", "/f/1", "eins.txt", {}, {}, {}},
                                 {"2", "/f/2", "zwei.txt", {}, {}, {}},
                                 {"3", "/f/3", "drei.txt", {}, {}, {}}};
    ui.frames(2);
    const auto crosses = all("✕##chip");
    ASSERT_EQ(crosses.size(), 3u);
    // Removes the middle one of three, which shows that each cross acts on its own attachment; ids
    // 1 and 3 remain.
    ui.click_at(crosses[1].centre());
    ASSERT_EQ(t.app.pending_attachments.size(), 2u);
    EXPECT_EQ(t.app.pending_attachments[0].id, "1");
    EXPECT_EQ(t.app.pending_attachments[1].id, "3");
    EXPECT_TRUE(t.jobs->requests.empty());

    // The empty answer in the middle is a cancelled dialog: three calls to the picker lead to two
    // uploads.
    picker->answers = {std::string("/tmp/bild.png"), std::nullopt, std::string("/tmp/zwei.pdf")};
    for (int i = 0; i < 3; ++i) {
        // Chips and the upload notice can move the button, so its position is taken from a freshly
        // settled layout before each click.
        ui.frames(2);
        ASSERT_TRUE(ui.click("+##attach"));
    }
    EXPECT_EQ(picker->calls, 3);
    EXPECT_EQ(t.app.pending_uploads, 2u);
    const auto uploads = t.jobs->of<JobRequest::Upload>();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0], (JobRequest::Upload{"/tmp/bild.png", "session-1", "csrf-1"}));
    ui.frames(2);
    EXPECT_TRUE(ui.find("✕##chip"));

    ASSERT_TRUE(ui.click("📊##poll"));
    EXPECT_TRUE(t.app.poll_window_open);
}

TEST_F(ChatView, TypingLineAndBars) {
    t.app.typing["u-2"] = TypingEntry{"Berta", t.app.now()};
    t.app.typing["u-3"] = TypingEntry{"Carl", t.app.now()};
    EXPECT_EQ(typing_line_text(t.app), "Berta, Carl schreibt...");
    t.app.replying_to = message("m-r", "u-2", "frage");
    t.app.replying_to->author.nickname = "Bertie";
    t.app.editing = message("m-e", "u-me", "alt");
    t.app.draft = "alt";
    testing::ViewHarness view(t.app, draw_composer_of_c1);
    view.frame();
    view.frame();
    // The reply bar names the author as the rows do (the nickname first).
    EXPECT_TRUE(view.log().shows_in_order({"Berta, Carl schreibt...", "Antwort an Bertie", "Nachricht bearbeiten (m-e)"}))
        << view.log().text();
    ASSERT_TRUE(view.click("✕##reply_bar"));
    EXPECT_FALSE(t.app.replying_to);
    view.frame();
    EXPECT_FALSE(view.log().shows("Antwort an"));
    EXPECT_TRUE(view.log().shows("Nachricht bearbeiten (m-e)"));
    ASSERT_TRUE(view.click("✕##edit_bar"));
    EXPECT_FALSE(t.app.editing);
    EXPECT_EQ(t.app.draft, "");
    t.app.typing.clear();
    view.frame();
    EXPECT_FALSE(view.log().shows("Nachricht bearbeiten"));
    EXPECT_FALSE(view.log().shows("schreibt..."));
}

// The status text stands after the chips while any upload runs, and goes once the last
// has come back.
TEST_F(ChatView, UploadStatusWhileUploadsRun) {
    constexpr const char* kUploading = "Datei wird hochgeladen...";
    const std::vector<HalvicAttachment> chips{{"1", "/f/1", "eins.txt", {}, {}, {}}, {"2", "/f/2", "zwei.txt", {}, {}, {}}};
    struct Case {
        const char* name;
        bool chips;
        std::size_t uploads;
    };
    const Case cases[] = {
        {"nothing waiting", false, 0}, {"one upload", false, 1},        {"chips and two uploads", true, 2},
        {"one of two back", true, 1},  {"all back, the chips stay", true, 0},
    };
    testing::ViewHarness view(t.app, draw_composer_of_c1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.pending_attachments = c.chips ? chips : std::vector<HalvicAttachment>{};
        t.app.pending_uploads = c.uploads;
        view.frame();
        view.frame();
        const testing::TextLog& log = view.log();
        EXPECT_EQ(log.count(kUploading), c.uploads > 0 ? 1u : 0u);
        EXPECT_EQ(log.shows_in_order({"eins.txt", "zwei.txt"}), c.chips);
        if (c.chips && c.uploads > 0) {
            EXPECT_TRUE(log.shows_in_order({"zwei.txt", kUploading}));
        }
        // Then the input row, with the draft's hint while it is empty.
        EXPECT_TRUE(log.ends_with("{ Nachricht schreiben... } [ Senden ]")) << log.text();
    }
}

// The attach and poll buttons name what they do while the pointer rests on them.
TEST_F(ChatView, ComposerButtonsShowTheirHoverTexts) {
    testing::ViewHarness view(t.app, draw_composer_of_c1);
    view.frame();
    for (auto [button, text] : {std::pair{"+##attach", "Datei anhängen"}, std::pair{"📊##poll", "Umfrage erstellen"}}) {
        SCOPED_TRACE(text);
        const auto item = view.ui().find(button);
        ASSERT_TRUE(item);
        ASSERT_TRUE(view.hover(item->centre()));
        EXPECT_TRUE(view.log().ends_with(text)) << view.log().text();
    }
}

TEST_F(ChatView, DraftFieldNeverNarrowerThan120) {
    ui.frames(2);
    // Looked up before the second harness exists, because that one takes over the item hook and ui
    // records no further items.
    const auto wide = ui.find("##draft");
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->max.y - wide->min.y, 36.0f, 2.0f);
    testing::UiHarness narrow{[this] { draw_frame(t.app); }, ImVec2(500, 600)};
    narrow.frames(3);
    const auto field = narrow.find("##draft");
    ASSERT_TRUE(field);
    // Half a point below 120 leaves room for rounding of positions.
    EXPECT_GE(field->max.x - field->min.x, 119.5f);
}

// A blank inside an address passes, while a line break and the DEL character do not. A leading
// dash is refused because a program started with the text could read it as an option.
TEST(UrlOpener, RefusesControlCharactersAndOptions) {
    EXPECT_TRUE(url_is_passable("https://example.org/a b"));
    EXPECT_FALSE(url_is_passable(""));
    EXPECT_FALSE(url_is_passable("https://example.org/\n--x"));
    EXPECT_FALSE(url_is_passable("https://example.org/\x7f"));
    EXPECT_FALSE(url_is_passable("--help"));
}

}  // namespace
}  // namespace halvic

namespace halvic {
namespace {

// The end of the list is reached in the very frame that asks for it (the window may draw
// no further frame until the next input), whatever older page comes in around it; a wheel
// turn at the end scrolls up rather than sticking.
TEST_F(ChatView, ArrivingMessageShowsTheEndInItsOwnFrame) {
    ImGuiWindow* list = long_list_with_older_pages(200);
    ASSERT_NE(list, nullptr);
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        ImGui::SetScrollY(list, 0);
        ui.frames(2);
        ASSERT_EQ(list->Scroll.y, 0);
        std::vector<HalvicMessage> page;
        for (int i = 0; i < 22; ++i) {
            page.push_back(message("o" + std::to_string(order) + "-" + std::to_string(i), "u-2", "alt", 10 + i - 100 * order));
        }
        if (order == 0) {
            prepend_older_page(t.app.messages, page);
            ui.frame();
        }
        t.app.messages.push_back(message("n-" + std::to_string(order), "u-me", "neu", 9000 + order));
        t.app.scroll_to_bottom = true;
        if (order == 1) prepend_older_page(t.app.messages, page);
        ui.frame();
        EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);
        EXPECT_GT(list->ScrollMax.y, 0);
        EXPECT_FALSE(t.app.scroll_to_bottom);
        if (order == 2) {
            prepend_older_page(t.app.messages, page);
            ui.frame();
            EXPECT_NEAR(list->Scroll.y, list->ScrollMax.y, 1.0f);
        }
    }
    turn_wheel_up_over(list);
    EXPECT_LT(list->Scroll.y, list->ScrollMax.y - 20.0f);
}

}  // namespace
}  // namespace halvic
