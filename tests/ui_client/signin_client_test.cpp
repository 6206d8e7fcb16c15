// The real client under a private X server against the local service: its sign-in
// screen in each of the four themes (pixels sampled against the palettes), then a
// sign-in typed with xdotool that leads to the main layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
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

namespace halvic {
namespace {

using testing::RunningClient;
using testing::ScratchFolder;
using testing::Screenshot;
using testing::kHeight;
using testing::kWidth;
using Clock = std::chrono::steady_clock;

std::string describe(Rgba c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

Rgba opaque(Rgba c) { return Rgba{c.r, c.g, c.b, 255}; }

// The sign-in card sits centred, 14 % of the height below the top, 400 + 2 x 34 wide.
constexpr int kCardLeft = (kWidth - 468) / 2;
constexpr int kCardRight = kCardLeft + 468;
constexpr int kCardTop = static_cast<int>(0.14f * kHeight);

bool shows_sign_in(const Screenshot& shot, const ThemePalette& palette) {
    if (shot.at(10, 10) != palette.bg_rail || shot.at(kWidth - 10, kHeight - 10) != palette.bg_rail) return false;
    // Inside the card's top margin.
    if (shot.at(kWidth / 2, kCardTop + 12) != palette.bg_main) return false;
    // The header row holds the four swatches, each in its own theme's accent.
    for (Theme theme : {Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper}) {
        if (!shot.contains(theme_palette(theme).accent, kCardLeft, kCardTop, kCardRight, kCardTop + 90)) return false;
    }
    return true;
}

// (The sidebar is sampled in its list's empty middle: its bottom holds the user pod.)
bool shows_main_layout(const Screenshot& shot, const ThemePalette& palette) {
    return shot.at(34, kHeight / 2) == palette.bg_rail && shot.at(68 + 122, kHeight / 2) == palette.bg_sidebar &&
           shot.at(900, kHeight - 20) == palette.bg_main;
}

// Vertical runs of the text-field colour down the card's middle: the fields, top first.
std::vector<int> field_centres(const Screenshot& shot, const ThemePalette& palette) {
    std::vector<int> centres;
    const int x = kCardLeft + 60;
    int run_start = -1;
    for (int y = kCardTop + 60; y < kHeight - 40; ++y) {
        const bool well = shot.at(x, y) == palette.bg_rail;
        if (well && run_start < 0) run_start = y;
        if (!well && run_start >= 0) {
            if (y - run_start >= 12) centres.push_back((run_start + y) / 2);
            run_start = -1;
        }
    }
    return centres;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Lets the client draw the frames that follow an input before the next one comes.
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class RealClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The service listens on a free port; the test build's client is pointed at it.
        service_.emplace();
        display_.emplace();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }

    // The client's environment: its own folders, preferences written with the theme.
    std::map<std::string, std::string> client_env(const ScratchFolder& scratch, Theme theme) {
        std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                               {"HOME", (scratch / "home").string()},
                                               {"LOCALAPPDATA", (scratch / "local").string()},
                                               {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                               {"DISPLAY", display_->name()},
                                               {"HALVIC_DEV_SERVICE_URL", service_->base_url()},
                                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        MapEnvironment written(env);
        LocalPrefs prefs;
        prefs.theme = theme;
        save_prefs(prefs, written);
        return env;
    }

    std::optional<test::LocalService> service_;
    std::optional<testing::VirtualDisplay> display_;
};

TEST_F(RealClient, SignInScreenShowsEachThemesPalette) {
    for (Theme theme : {Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper}) {
        SCOPED_TRACE(std::string(stored_name(theme)));
        ScratchFolder scratch;
        RunningClient client(client_env(scratch, theme), scratch);
        ASSERT_FALSE(client.window().empty()) << client.error_output();
        const ThemePalette palette = theme_palette(theme);
        const auto shot = client.wait_for([&](const Screenshot& s) { return shows_sign_in(s, palette); });
        if (!shot) {
            const auto last = client.screenshot();
            ASSERT_TRUE(last.has_value()) << "no screenshot";
            FAIL() << "corner " << describe(last->at(10, 10)) << " (want " << describe(palette.bg_rail) << "), card "
                   << describe(last->at(kWidth / 2, kCardTop + 12)) << " (want " << describe(palette.bg_main) << ")"
                   << client.error_output();
        }
        // The avatar badge of the card is the theme's own accent.
        EXPECT_TRUE(shot->contains(opaque(palette.accent), kCardLeft + 34, kCardTop + 30, kCardLeft + 34 + 38,
                                   kCardTop + 30 + 8));
    }
}

TEST_F(RealClient, TypedSignInReachesTheMainLayout) {
    ScratchFolder scratch;
    RunningClient client(client_env(scratch, Theme::Graphite), scratch);
    ASSERT_FALSE(client.window().empty()) << client.error_output();
    const ThemePalette palette = theme_palette(Theme::Graphite);
    const auto sign_in = client.wait_for([&](const Screenshot& s) { return shows_sign_in(s, palette); });
    ASSERT_TRUE(sign_in.has_value()) << client.error_output();

    // User name, password, invite code.
    const std::vector<int> fields = field_centres(*sign_in, palette);
    ASSERT_EQ(fields.size(), 3u);
    const std::string x = std::to_string(kWidth / 2);
    client.xdotool({"mousemove", "--window", client.window(), x, std::to_string(fields[0]), "click", "1"});
    pause();
    client.xdotool({"type", "--delay", "40", "demo"});
    client.xdotool({"mousemove", "--window", client.window(), x, std::to_string(fields[1]), "click", "1"});
    pause();
    client.xdotool({"type", "--delay", "40", "demo-passwort"});
    pause();
    client.xdotool({"key", "Return"});

    const auto main_layout = client.wait_for([&](const Screenshot& s) { return shows_main_layout(s, palette); });
    if (!main_layout) {
        const std::string requests = service_->control("GET", "requests");
        FAIL() << "no main layout; the service saw /api/auth/login " << count_of(requests, "\"/api/auth/login\"")
               << " times and /api/bootstrap " << count_of(requests, "\"/api/bootstrap\"") << " times. "
               << client.error_output();
    }
}

// The swatches look the same hovered or not, and the toolkit shows a new hover text a
// frame after it was begun: with the pointer left at rest on a swatch it must appear all
// the same, without another movement.
TEST_F(RealClient, AHoverTextAppearsWithThePointerAtRestOnASwatch) {
    ScratchFolder scratch;
    RunningClient client(client_env(scratch, Theme::Graphite), scratch);
    ASSERT_FALSE(client.window().empty()) << client.error_output();
    const ThemePalette palette = theme_palette(Theme::Graphite);
    const auto sign_in = client.wait_for([&](const Screenshot& s) { return shows_sign_in(s, palette); });
    ASSERT_TRUE(sign_in.has_value()) << client.error_output();
    // The middle of the pixels in the Paper swatch's colour.
    const Rgba paper = theme_palette(Theme::Paper).accent;
    long sum_x = 0, sum_y = 0, pixels = 0;
    for (int y = kCardTop; y < kCardTop + 90; ++y) {
        for (int x = kCardLeft; x < kCardRight; ++x) {
            if (sign_in->at(x, y) != paper) continue;
            sum_x += x;
            sum_y += y;
            ++pixels;
        }
    }
    ASSERT_GT(pixels, 50);
    const int swatch_x = static_cast<int>(sum_x / pixels), swatch_y = static_cast<int>(sum_y / pixels);
    // A hover text: a patch of the popup fill with text in it, below and right of the pointer.
    auto shows_hover_text = [&](const Screenshot& s) {
        int fill = 0, text = 0;
        for (int y = swatch_y; y < std::min(swatch_y + 70, kHeight); ++y) {
            for (int x = swatch_x; x < std::min(swatch_x + 160, kWidth); ++x) {
                fill += s.at(x, y) == palette.bg_card;
                text += s.at(x, y) == palette.text;
            }
        }
        return fill > 300 && text > 5;
    };
    ASSERT_FALSE(shows_hover_text(*sign_in));
    // One movement onto the swatch; the pointer rests there from then on.
    client.xdotool({"mousemove", "--window", client.window(), std::to_string(swatch_x), std::to_string(swatch_y)});
    const auto shown = client.wait_for(shows_hover_text, std::chrono::seconds(10));
    if (!shown) client.keep_last("hover_text_at_rest");
    EXPECT_TRUE(shown.has_value()) << "no hover text beside the resting pointer (hover_text_at_rest.png in the "
                                      "temporary folder); "
                                   << client.error_output();
}

}  // namespace
}  // namespace halvic
