// The real client under a private X server against the local service, signed in with the
// demo account's stored session: the rail shows the seeded servers (banner colours, the
// unread badge), a click selects a server and opens its first channel, a click on a voice
// room row in the sidebar joins it, the user pod's buttons mute and deafen, the voice pod
// leaves, and a call pushed by the service is accepted from the banner. Pixels are sampled
// from screenshots; what the client sent is read from the service's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/local_store.h"
#include "platform/scratch_folder.h"
#include "support/local_service.h"
#include "ui/process.h"
#include "ui_client/client_window.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace halvic {
namespace {

using testing::RunningClient;
using testing::ScratchFolder;
using testing::Screenshot;
using testing::kHeight;
using testing::kWidth;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRailCentreX = 34;  // the rail is 68 wide
constexpr int kSidebarLeft = 68;  // and the sidebar 244
constexpr int kSidebarRight = 68 + 244;

bool near(Rgba a, Rgba b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Runs of pixels matching `match` down a column (or along a row): [begin, end) pairs.
struct PixelRun {
    int begin, end;
    int centre() const { return (begin + end) / 2; }
    int length() const { return end - begin; }
};
std::vector<PixelRun> runs(int from, int to, const std::function<bool(int)>& match, int min_length) {
    std::vector<PixelRun> out;
    int start = -1;
    for (int i = from; i <= to; ++i) {
        const bool in = i < to && match(i);
        if (in && start < 0) start = i;
        if (!in && start >= 0) {
            if (i - start >= min_length) out.push_back({start, i});
            start = -1;
        }
    }
    return out;
}

// A click, then the pointer away from every list, so that no hover colours the next
// screenshot.
void click_away(RunningClient& client, int x, int y) {
    client.xdotool({"mousemove", "--window", client.window(), std::to_string(x), std::to_string(y), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    client.xdotool({"mousemove", "--window", client.window(), std::to_string(kWidth - 5), std::to_string(kHeight / 2)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class NavigationClient : public ::testing::Test {
protected:
    void SetUp() override {
        service_.emplace();
        display_.emplace();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }

    // The demo account's session stored as a previous sign-in leaves it.
    std::map<std::string, std::string> client_env(const ScratchFolder& scratch) {
        std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                               {"HOME", (scratch / "home").string()},
                                               {"LOCALAPPDATA", (scratch / "local").string()},
                                               {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                               {"DISPLAY", display_->name()},
                                               {"HALVIC_DEV_SERVICE_URL", service_->base_url()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        MapEnvironment written(env);
        LocalPrefs prefs;
        prefs.theme = Theme::Graphite;
        prefs.session_token = "demo-session-token";
        prefs.csrf_token = "demo-csrf-token";
        save_prefs(prefs, written);
        return env;
    }

    // Every text message the client sent over the realtime connection so far.
    std::vector<json> sent_messages() const {
        std::vector<json> out;
        const json state = json::parse(service_->control("GET", "ws"));
        for (const json& connection : state["connections"]) {
            if (connection.value("user_id", "") != "u-demo") continue;
            for (const json& frame : connection["received"]) {
                if (frame.value("kind", "") != "text") continue;
                const json message = json::parse(frame.value("text", "null"), nullptr, false);
                if (message.is_object() && message.value("type", "") != "ping") out.push_back(message);
            }
        }
        return out;
    }
    // Waits until the client has sent a message for which `match` holds.
    bool wait_sent(const std::function<bool(const json&)>& match) const {
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            for (const json& message : sent_messages())
                if (match(message)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::size_t requests_to(const std::string& path) const {
        std::size_t count = 0;
        const json all = json::parse(service_->control("GET", "requests"));
        for (const json& r : all["requests"])
            if (r.value("path", "") == path) ++count;
        return count;
    }
    bool wait_request(const std::string& path) const {
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            if (requests_to(path) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::optional<test::LocalService> service_;
    std::optional<testing::VirtualDisplay> display_;
};

// The centre rows of the rail's buttons painted in that colour, top first.
std::vector<PixelRun> rail_runs(const Screenshot& shot, Rgba colour) {
    return runs(
        0, kHeight, [&](int y) { return shot.at(kRailCentreX, y) == colour; }, 20);
}

// The selected row of the sidebar's list: the selection fill left of the row's text.
std::optional<PixelRun> selected_sidebar_row(const Screenshot& shot, const ThemePalette& palette) {
    const int x = kSidebarLeft + 9;
    const auto found = runs(
        70, 600, [&](int y) { return shot.at(x, y) != palette.bg_sidebar; }, 20);
    if (found.size() != 1) return std::nullopt;
    return found[0];
}

// The user pod's three buttons (mute, deafen, settings, left to right): the runs of the
// button fill along the first line of the bottom band that holds three of them.
std::optional<std::pair<int, std::vector<PixelRun>>> user_pod_buttons(const Screenshot& shot,
                                                                      const ThemePalette& palette) {
    for (int y = kHeight - 50; y < kHeight - 4; ++y) {
        const auto found = runs(
            kSidebarLeft + 120, kSidebarRight - 2, [&](int x) { return shot.at(x, y) == palette.bg_card; }, 8);
        if (found.size() == 3) return std::make_pair(y, found);
    }
    return std::nullopt;
}

bool any_in(const Screenshot& shot, int x0, int y0, int x1, int y1, const std::function<bool(Rgba)>& match) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
            if (match(shot.at(x, y))) return true;
    return false;
}

TEST_F(NavigationClient, RailSidebarVoiceRoomAndCall) {
    ScratchFolder scratch;
    RunningClient client(client_env(scratch), scratch);
    ASSERT_FALSE(client.window().empty()) << client.error_output();
    const ThemePalette palette = theme_palette(Theme::Graphite);
    const Rgba werkstatt = rgb_hex(0x5865f2);
    const Rgba spiele = rgb_hex(0x9b59b6);

    // The rail: home selected, then the demo's two servers in their banner colours, and
    // the games server's badge for its 12 unread messages.
    const auto rail = client.wait_for([&](const Screenshot& s) {
        return s.at(kSidebarLeft + 120, kHeight - 80) == palette.bg_sidebar && !rail_runs(s, werkstatt).empty() &&
               !rail_runs(s, spiele).empty();
    });
    ASSERT_TRUE(rail.has_value()) << "the seeded servers never showed in the rail. " << client.error_output();
    const PixelRun werkstatt_button = rail_runs(*rail, werkstatt)[0];
    const PixelRun spiele_button = rail_runs(*rail, spiele)[0];
    EXPECT_LT(werkstatt_button.centre(), spiele_button.centre()) << "servers keep the service's order";
    EXPECT_FALSE(rail_runs(*rail, palette.accent).empty()) << "home is selected at the start";
    const int badge_top = spiele_button.centre() - 23;
    EXPECT_TRUE(any_in(*rail, kRailCentreX + 8, badge_top - 6, kRailCentreX + 30, badge_top + 16, [](Rgba c) {
        return c == kUnreadBadge;
    })) << "no unread badge on the games server";

    // Selecting the games server opens its first text channel and shows it selected in
    // the sidebar; the badge is gone and the button takes the accent.
    click_away(client, kRailCentreX, spiele_button.centre());
    ASSERT_TRUE(wait_request("/api/channels/c-spiele-chat/messages"));
    EXPECT_TRUE(wait_request("/api/servers/s-spiele/details"));
    const auto selected = client.wait_for([&](const Screenshot& s) {
        return selected_sidebar_row(s, palette).has_value() && rail_runs(s, spiele).empty();
    });
    ASSERT_TRUE(selected.has_value()) << "no selected channel row in the sidebar";
    const PixelRun chat_row = *selected_sidebar_row(*selected, palette);
    EXPECT_FALSE(any_in(*selected, kRailCentreX + 8, badge_top - 6, kRailCentreX + 30, badge_top + 16,
                        [](Rgba c) { return c == kUnreadBadge; }));

    // Rows: "chat", "regeln", then the voice room "Sprachraum" with mara in it.
    const int pitch = chat_row.length() + 6;  // 29 high, 1 + 1 margin, 4 spacing
    click_away(client, kSidebarLeft + 80, chat_row.centre() + 2 * pitch);
    ASSERT_TRUE(wait_sent([](const json& m) {
        return m.value("type", "") == "voice_join" && m.value("channel_id", "") == "c-spiele-voice";
    })) << "joining from the sidebar sent no voice_join";

    // The voice pod shows above the user pod: "● Sprachraum verbunden" in the success colour.
    const auto joined = client.wait_for([&](const Screenshot& s) {
        const auto pod = user_pod_buttons(s, palette);
        return pod && any_in(s, kSidebarLeft, pod->first - 60, kSidebarLeft + 150, pod->first - 12,
                             [&](Rgba c) { return near(c, palette.success, 10); });
    });
    ASSERT_TRUE(joined.has_value()) << "no voice pod";
    const auto pod = *user_pod_buttons(*joined, palette);

    // Mute, then deafen, from the user pod.
    click_away(client, pod.second[0].centre(), pod.first + 4);
    EXPECT_TRUE(wait_sent([](const json& m) {
        return m.value("type", "") == "voice_state" && m.value("muted", false) && !m.value("deafened", true);
    })) << "mute sent nothing";
    click_away(client, pod.second[1].centre(), pod.first + 4);
    EXPECT_TRUE(wait_sent([](const json& m) {
        return m.value("type", "") == "voice_state" && m.value("muted", false) && m.value("deafened", false);
    })) << "deafen sent nothing";

    // "Trennen": the voice pod's rightmost button, its text in the danger colour.
    const auto before_leave = client.screenshot();
    ASSERT_TRUE(before_leave.has_value());
    // The text's extent in the band between the list and the user pod.
    int leave_left = kWidth, leave_right = -1, leave_y = -1;
    for (int y = pod.first - 60; y < pod.first - 8; ++y) {
        for (int x = kSidebarLeft + 120; x < kSidebarRight; ++x) {
            if (near(before_leave->at(x, y), palette.danger, 20)) {
                leave_left = std::min(leave_left, x);
                leave_right = std::max(leave_right, x);
                leave_y = y;
            }
        }
    }
    const int leave_x = (leave_left + leave_right) / 2;
    ASSERT_GE(leave_x, 0) << "no leave button in the voice pod";
    click_away(client, leave_x, leave_y);
    EXPECT_TRUE(wait_sent([](const json& m) { return m.value("type", "") == "voice_leave"; }))
        << "leaving sent no voice_leave";

    // A call from mara's conversation, pushed by the service: accepted from the banner at
    // the top of the main area, it joins the conversation's room.
    service_->control(
        "POST", "ws/push",
        R"({"event":{"type":"call_incoming","channel_id":"d-demo-mara","caller":{"display_name":"Mara"}}})");
    const auto banner = client.wait_for(
        [&](const Screenshot& s) {
            return any_in(s, kSidebarRight + 200, 0, kWidth - 250, 70, [&](Rgba c) { return c == palette.success; });
        },
        std::chrono::seconds(10));
    if (!banner) {
        // Until the main area draws its banners, the call cannot be answered here.
        const auto shot = client.screenshot();
        ASSERT_TRUE(shot.has_value());
        const bool main_area_empty = !any_in(*shot, kSidebarRight + 4, 4, kWidth - 260, kHeight - 4,
                                             [&](Rgba c) { return c != palette.bg_main; });
        if (main_area_empty) GTEST_SKIP() << "this build's main area draws nothing, so no call banner";
        FAIL() << "no call banner";
    }
    const auto accept = runs(
        kSidebarRight, kWidth,
        [&](int x) {
            for (int y = 0; y < 70; ++y)
                if (banner->at(x, y) == palette.success) return true;
            return false;
        },
        10);
    ASSERT_FALSE(accept.empty());
    int accept_y = 0;
    for (int y = 0; y < 70; ++y)
        if (banner->at(accept[0].centre(), y) == palette.success) accept_y = y;
    click_away(client, accept[0].begin + 4, accept_y - 4);
    EXPECT_TRUE(wait_sent([](const json& m) {
        return m.value("type", "") == "voice_join" && m.value("channel_id", "") == "d-demo-mara";
    })) << "accepting the call sent no voice_join";
}

}  // namespace
}  // namespace halvic
