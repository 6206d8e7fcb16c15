// The real client's chat view under a private X server against the local service: a
// channel joined through the sign-in card's invite field, filled beforehand by another
// user; then paging back, sending by typing and Enter, the context menu's reaction,
// reply, edit, pin and delete, a poll vote, a file from a stand-in file dialog and the
// lightbox. Each step is checked in the service's records and on screen by sampled pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "platform/environment.h"
#include "platform/image_samples.h"
#include "platform/local_store.h"
#include "platform/scratch_folder.h"
#include "support/local_service.h"
#include "ui/process.h"
#include "ui_client/client_window.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

using testing::RunningClient;
using testing::ScratchFolder;
using testing::Screenshot;
using testing::kHeight;
using testing::kWidth;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// The main layout with the member inspector open (a joined server opens it).
constexpr int kCentralLeft = 68 + 244;
constexpr int kCentralRight = kWidth - 248;
constexpr int kAvatarLeft = kCentralLeft + 18;
const Rgba kPictureGreen{0x20, 0xc0, 0x40, 255};
const Rgba kDemoBanner = rgb_hex(0x5865f2);

// Vertical runs of the text-field colour down the sign-in card: its fields, top first.
std::vector<int> field_centres(const Screenshot& shot, const ThemePalette& palette) {
    constexpr int kCardLeft = (kWidth - 468) / 2;
    const int card_top = static_cast<int>(0.14f * kHeight);
    std::vector<int> centres;
    int run_start = -1;
    for (int y = card_top + 60; y < kHeight - 40; ++y) {
        const bool well = shot.at(kCardLeft + 60, y) == palette.bg_rail;
        if (well && run_start < 0) run_start = y;
        if (!well && run_start >= 0) {
            if (y - run_start >= 12) centres.push_back((run_start + y) / 2);
            run_start = -1;
        }
    }
    return centres;
}

class ChatClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The service listens on a free port; the test build's client is pointed at it.
        service_.emplace();
        display_.emplace();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }

    // A request of another member of the channel's server, as that user.
    Json as_mara(const std::string& method, const std::string& path, const std::string& body,
                 test::HeaderList extra = {}) {
        test::HttpOptions options;
        options.headers = {{"Authorization", "Bearer mara-session-token"}, {"X-CSRF-Token", "mara-csrf-token"}};
        for (auto& header : extra) options.headers.push_back(header);
        options.body = body;
        const test::HttpReply reply = service_->request(method, path, options);
        EXPECT_LT(reply.status, 400) << path << ": " << reply.body;
        return Json::parse(reply.body, nullptr, false);
    }

    // The records of the service's requests with that method and a path that starts so.
    std::vector<Json> requests(const std::string& method, const std::string& path_prefix) {
        const Json all = Json::parse(service_->control("GET", "requests"));
        std::vector<Json> out;
        for (const Json& r : all["requests"]) {
            if (r["method"] == method && r["path"].get<std::string>().rfind(path_prefix, 0) == 0) out.push_back(r);
        }
        return out;
    }
    static Json body_of(const Json& record) {
        if (!record["body_b64"].is_string()) return Json();
        const auto bytes = base64_decode(record["body_b64"].get<std::string>());
        return bytes ? Json::parse(*bytes, nullptr, false) : Json();
    }
    // Waits until the service has seen such a request; returns the last one.
    std::optional<Json> wait_request(const std::string& method, const std::string& path_prefix,
                                     const std::function<bool(const Json&)>& also = {}) {
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            for (const Json& r : requests(method, path_prefix)) {
                if (!also || also(r)) return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return std::nullopt;
    }

    std::optional<test::LocalService> service_;
    std::optional<testing::VirtualDisplay> display_;
};

// The context menu of the row at y: opened with a secondary click at the row's left, then
// found on screen as the popup's background column; the item centres follow the menu's
// fixed metrics (default text 14, item spacing 4, padding 8).
struct OpenedMenu {
    int left = 0, right = 0, top = 0, bottom = 0;
    int item(int index, bool after_separator = false) const {
        return top + 8 + index * 18 + 7 + (after_separator ? 5 : 0);
    }
};

std::optional<OpenedMenu> open_menu(RunningClient& client, int row_y, const ThemePalette& palette) {
    const int x = kCentralLeft + 120;
    client.click(x, row_y, 3);
    // Away from its rounded corners: the popup lies below the click, or above it when
    // there is no room.
    const int column = x + 5;
    auto shot = client.wait_for([&](const Screenshot& s) { return s.at(column, row_y + 12) == palette.bg_card ||
                                                                  s.at(column, row_y - 12) == palette.bg_card; },
                                std::chrono::seconds(5));
    if (!shot) return std::nullopt;
    OpenedMenu menu;
    menu.left = x;
    int top = shot->at(column, row_y + 12) == palette.bg_card ? row_y + 12 : row_y - 12;
    int bottom = top;
    while (top > 0 && shot->at(column, top - 1) == palette.bg_card) --top;
    while (bottom < kHeight - 1 && shot->at(column, bottom + 1) == palette.bg_card) ++bottom;
    menu.top = top;
    menu.bottom = bottom;
    // Its right edge along the top padding.
    int right = x + 4;
    while (right < kWidth - 1 && shot->at(right + 1, top + 4) == palette.bg_card) ++right;
    menu.right = right;
    return menu;
}

TEST_F(ChatClient, ChatViewAgainstTheService) {
    ScratchFolder scratch;
    // The channel of the invite, filled by its owner: older messages for a second page, a
    // poll, and a picture last.
    for (int i = 0; i < 70; ++i) {
        as_mara("POST", "/api/channels/c-geheim/messages",
                Json{{"content", "Ältere Nachricht " + std::to_string(i)}}.dump());
    }
    const Json poll = as_mara("POST", "/api/channels/c-geheim/messages",
                              Json{{"content", "Abstimmung"},
                                   {"poll", {{"question", "Pizza oder Pasta?"}, {"options", {"Pizza", "Pasta"}}}}}.dump());
    std::vector<std::uint8_t> green(160 * 100 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) {
        green[i] = kPictureGreen.r;
        green[i + 1] = kPictureGreen.g;
        green[i + 2] = kPictureGreen.b;
        green[i + 3] = 255;
    }
    const Json file = as_mara("POST", "/api/upload", testing::encode_png(160, 100, green),
                              {{"X-File-Name", "gruen.png"}, {"X-File-Mime", "image/png"}, {"Content-Type", "image/png"}});
    ASSERT_TRUE(file.contains("file")) << file.dump();
    const Json picture = as_mara("POST", "/api/channels/c-geheim/messages",
                                 Json{{"content", "Ein Bild"}, {"attachments", {file["file"]}}}.dump());
    const std::string picture_id = picture["message"]["id"];
    const std::string poll_id = poll["message"]["id"];

    // A stand-in file dialog first on the client's PATH.
    std::filesystem::create_directories(scratch / "bin");
    {
        std::ofstream(scratch / "anhang.txt") << "Inhalt des Anhangs\n";
        std::ofstream script(scratch / "bin" / "zenity");
        script << "#!/bin/sh\necho '" << (scratch / "anhang.txt").string() << "'\n";
    }
    std::filesystem::permissions(scratch / "bin" / "zenity", std::filesystem::perms::owner_all);

    std::map<std::string, std::string> env{{"PATH", (scratch / "bin").string() + ":/usr/bin:/bin"},
                                           {"HOME", (scratch / "home").string()},
                                           {"LOCALAPPDATA", (scratch / "local").string()},
                                           {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                           {"DISPLAY", display_->name()},
                                           {"HALVIC_DEV_SERVICE_URL", service_->base_url()},
                                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    {
        MapEnvironment written(env);
        save_prefs(LocalPrefs{}, written);
    }
    const ThemePalette palette = theme_palette(Theme::Graphite);
    RunningClient client(env, scratch);
    ASSERT_FALSE(client.window().empty()) << client.error_output();

    // Sign in with the invite code: the joined server opens its channel.
    auto card = client.wait_for([&](const Screenshot& s) { return field_centres(s, palette).size() == 3; });
    ASSERT_TRUE(card) << client.error_output();
    const std::vector<int> fields = field_centres(*card, palette);
    for (auto [index, text] : {std::pair{0, "demo"}, std::pair{1, "demo-passwort"}, std::pair{2, "GEHEIM42"}}) {
        client.click(kWidth / 2, fields[static_cast<std::size_t>(index)]);
        client.type(text);
    }
    RunningClient::pause();
    // The submit button below the last field.
    client.click(kWidth / 2, fields[2] + 54);

    // The newest page arrives and the list sits at its end: the picture is on screen.
    const int picture_x = kAvatarLeft + 34 + 6 + 80;
    auto shown = client.wait_for([&](const Screenshot& s) {
        return s.find_up(kPictureGreen, picture_x, kHeight - 60, 40).has_value();
    });
    if (!shown) client.keep_last("chat_client_no_picture");
    ASSERT_TRUE(shown) << "no picture in the list; " << client.error_output();
    ASSERT_TRUE(wait_request("GET", "/files/"));
    const int picture_y = *shown->find_up(kPictureGreen, picture_x, kHeight - 60, 40) - 40;

    // The lightbox: the picture at its own size in the middle over the dark layer.
    client.click(picture_x, picture_y);
    auto lightbox = client.wait_for([&](const Screenshot& s) {
        return s.at(kWidth / 2, kHeight / 2) == kPictureGreen && s.at(20, 20).r < 20 &&
               s.at(kWidth / 2 - 85, kHeight / 2) != kPictureGreen;
    });
    if (!lightbox) client.keep_last("chat_client_lightbox");
    ASSERT_TRUE(lightbox) << "no lightbox";
    client.key("Escape");
    ASSERT_TRUE(client.wait_for([&](const Screenshot& s) { return s.at(kWidth / 2, kHeight / 2) != kPictureGreen; }));

    // The poll above the picture: its frame's top, then the first option.
    {
        auto shot = client.screenshot();
        ASSERT_TRUE(shot);
        const int column = kAvatarLeft + 34 + 6 + 300;
        const auto frame_bottom = shot->find_up(palette.bg_card, column, picture_y, 40);
        ASSERT_TRUE(frame_bottom) << "no poll frame";
        int frame_top = *frame_bottom;
        while (frame_top > 40 && shot->at(column, frame_top - 1) == palette.bg_card) --frame_top;
        // Inner margin 10, the question, 4 + item spacing, then the first option of 28.
        client.click(column, frame_top + 10 + 14 + 8 + 14);
        const auto vote = wait_request("POST", "/api/messages/" + poll_id + "/poll-vote");
        ASSERT_TRUE(vote) << "no vote";
        EXPECT_EQ(body_of(*vote)["option_index"], 0);
        // The update comes back: the first option is drawn selected.
        EXPECT_TRUE(client.wait_for([&](const Screenshot& s) {
            return s.at(column, frame_top + 10 + 14 + 8 + 14) != palette.bg_card;
        }));
    }

    // Older messages: scrolled to the top, the button asks for the page before the oldest.
    client.move((kCentralLeft + kCentralRight) / 2, 300);
    client.xdotool({"click", "--repeat", "150", "--delay", "5", "4"});
    auto top = client.wait_for([&](const Screenshot& s) {
        return s.find_down(palette.bg_card, (kCentralLeft + kCentralRight) / 2, 45, 100).has_value();
    });
    if (!top) client.keep_last("chat_client_top");
    ASSERT_TRUE(top) << "no load-older button";
    client.click((kCentralLeft + kCentralRight) / 2,
                 *top->find_down(palette.bg_card, (kCentralLeft + kCentralRight) / 2, 45, 100) + 8);
    ASSERT_TRUE(wait_request("GET", "/api/channels/c-geheim/messages",
                             [](const Json& r) { return r["query"].get<std::string>().find("before=") != std::string::npos; }))
        << "no older page asked for";

    // Typed and sent with Enter; the message shows once the realtime event brings it.
    const int draft_y = kHeight - 10 - 18;
    const int draft_x = kCentralLeft + 16 + 2 * (34 + 8) + 60;
    client.click(draft_x, draft_y);
    client.type("Hallo aus dem Test");
    client.key("Return");
    const auto sent = wait_request("POST", "/api/channels/c-geheim/messages",
                                   [](const Json& r) { return body_of(r)["content"] == "Hallo aus dem Test"; });
    ASSERT_TRUE(sent) << "not sent";
    auto own = client.wait_for([&](const Screenshot& s) {
        return s.find_up(kDemoBanner, kAvatarLeft + 17, kHeight - 60, 40).has_value();
    });
    if (!own) {
        client.keep_last("chat_client_own");
        client.move((kCentralLeft + kCentralRight) / 2, 300);
        client.xdotool({"click", "--repeat", "200", "--delay", "5", "5"});
        RunningClient::pause();
        client.screenshot();
        client.keep_last("chat_client_own_scrolled");
    }
    ASSERT_TRUE(own) << "the own message did not arrive; realtime connections: " << service_->control("GET", "ws").substr(0, 3000);
    const int own_row = *own->find_up(kDemoBanner, kAvatarLeft + 17, kHeight - 60, 40) - 10;
    const std::string own_id = [&] {
        const Json all = Json::parse(service_->control("GET", "state"));
        std::string id;
        for (const Json& m : all["messages"])
            if (m["content"] == "Hallo aus dem Test") id = m["id"];
        return id;
    }();
    ASSERT_FALSE(own_id.empty());

    // React through the submenu: its first item sits beside "Reagieren".
    {
        auto menu = open_menu(client, own_row, palette);
        if (!menu) client.keep_last("chat_client_menu");
        ASSERT_TRUE(menu) << "no menu";
        // Along "Reagieren" into the submenu that opens beside it.
        client.move(menu->left + 30, menu->item(1));
        client.move(menu->right - 10, menu->item(1));
        client.click(menu->right + 20, menu->item(1));
        const auto reaction = wait_request("POST", "/api/messages/" + own_id + "/reactions");
        if (!reaction) client.keep_last("chat_client_react");
        ASSERT_TRUE(reaction) << "no reaction";
        // One of the quick reactions (where the submenu opens depends on the room below).
        const std::string emoji = body_of(*reaction)["emoji"];
        EXPECT_TRUE(emoji == "👍" || emoji == "❤️" || emoji == "🔥") << emoji;
    }
    // Pin.
    {
        auto menu = open_menu(client, own_row, palette);
        ASSERT_TRUE(menu);
        client.click(menu->left + 40, menu->item(2));
        ASSERT_TRUE(wait_request("POST", "/api/messages/" + own_id + "/pin")) << "no pin";
    }
    // Edit: the draft takes the text; more typed, Enter saves it.
    {
        auto menu = open_menu(client, own_row, palette);
        ASSERT_TRUE(menu);
        client.click(menu->left + 40, menu->item(4, true));
        client.click(draft_x, draft_y);
        client.key("End");
        client.type(" (neu)");
        client.key("Return");
        const auto edit = wait_request("PATCH", "/api/messages/" + own_id);
        ASSERT_TRUE(edit) << "no edit";
        EXPECT_EQ(body_of(*edit)["content"], "Hallo aus dem Test (neu)");
    }
    // Reply to the picture's message above.
    {
        auto shot = client.screenshot();
        ASSERT_TRUE(shot);
        const auto picture_bottom = shot->find_up(kPictureGreen, picture_x, own_row, 40);
        ASSERT_TRUE(picture_bottom) << "the picture left the screen";
        auto menu = open_menu(client, *picture_bottom - 30, palette);
        if (!menu) client.keep_last("chat_client_reply_menu");
        ASSERT_TRUE(menu);
        client.click(menu->left + 40, menu->item(0));
        client.click(draft_x, draft_y + 0);
        client.type("Eine Antwort");
        client.key("Return");
        const auto reply = wait_request("POST", "/api/channels/c-geheim/messages",
                                        [](const Json& r) { return body_of(r)["content"] == "Eine Antwort"; });
        ASSERT_TRUE(reply) << "no reply";
        EXPECT_EQ(body_of(*reply)["reply_to_id"], picture_id);
    }
    // A file from the stand-in dialog, sent with the button.
    {
        client.click(kCentralLeft + 16 + 17, draft_y);
        ASSERT_TRUE(wait_request("POST", "/api/upload", [](const Json& r) {
            for (const auto& h : r["headers"])
                if (h[0] == "X-File-Name" && h[1] == "anhang.txt") return true;
            return false;
        })) << "no upload";
        // The chip row pushes the input row down in the frame after; the send button stays
        // at the bottom right.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        client.click(kCentralLeft + 16 + 2 * (34 + 8) + (kCentralRight - kCentralLeft - 32 - 2 * 42 - 84) + 8 + 37,
                     draft_y);
        const auto with_file = wait_request("POST", "/api/channels/c-geheim/messages", [](const Json& r) {
            Json body = body_of(r);
            return body["attachments"].is_array() && !body["attachments"].empty() &&
                   body["attachments"][0]["name"] == "anhang.txt";
        });
        ASSERT_TRUE(with_file) << "no message with the file";
    }
    // Delete the own message: its row goes when the event arrives.
    {
        auto shot = client.screenshot();
        ASSERT_TRUE(shot);
        const auto avatar = shot->find_up(kDemoBanner, kAvatarLeft + 17, kHeight - 60, 40);
        ASSERT_TRUE(avatar);
        // The newest own row is the file's message, without text: no "Text kopieren", so
        // "Löschen" is the fifth item.
        const Json all = Json::parse(service_->control("GET", "state"));
        std::string newest_own;
        for (const Json& m : all["messages"])
            if (m["author_id"] == "u-demo" && m["channel_id"] == "c-geheim") newest_own = m["id"];
        auto menu = open_menu(client, *avatar - 10, palette);
        ASSERT_TRUE(menu);
        client.click(menu->left + 40, menu->item(4, true));
        ASSERT_TRUE(wait_request("DELETE", "/api/messages/" + newest_own)) << "no delete";
    }
}

}  // namespace
}  // namespace halvic
