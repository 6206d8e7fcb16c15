// The real program on a display with a content scale of 2 (Xft.dpi 192): everything is
// sized in points, so the sign-in card is twice as many pixels wide as at scale 1, and
// its glyphs are rasterised at the pixel size rather than enlarged.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_folder.h"
#include "process.h"

namespace halvic {
namespace {

using testing::ScratchFolder;

// A screenshot as 8-bit RGB, read from xwd's format (TrueColor, 24 or 32 bits a pixel).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

std::uint32_t header_field(const std::string& data, std::size_t field) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + field * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::optional<Screenshot> read_xwd(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 100) return std::nullopt;
    const std::uint32_t header = header_field(data, 0), width = header_field(data, 4), height = header_field(data, 5);
    const std::uint32_t lsb_first = header_field(data, 7) == 0, bits = header_field(data, 11);
    const std::uint32_t line = header_field(data, 12), red_mask = header_field(data, 14);
    const std::uint32_t colours = header_field(data, 19);
    const std::size_t start = header + std::size_t{colours} * 12;
    const std::uint32_t bytes = bits / 8;
    if ((bytes != 3 && bytes != 4) || data.size() < start + std::size_t{line} * (height - 1) + width * bytes) {
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgb.resize(std::size_t{width} * height * 3);
    const bool red_high = red_mask == 0xff0000;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + std::size_t{y} * line + x * bytes;
            std::uint32_t v = 0;
            for (std::uint32_t i = 0; i < bytes; ++i) {
                v |= std::uint32_t{p[lsb_first ? i : bytes - 1 - i]} << (8 * i);
            }
            std::uint8_t* q = shot.rgb.data() + (std::size_t{y} * width + x) * 3;
            q[0] = static_cast<std::uint8_t>(red_high ? v >> 16 : v);
            q[1] = static_cast<std::uint8_t>(v >> 8);
            q[2] = static_cast<std::uint8_t>(red_high ? v : v >> 16);
        }
    }
    return shot;
}

// Graphite: the card is bg_main on the screen's bg_rail; its text is `text`.
constexpr std::uint8_t kCard[3] = {0x16, 0x19, 0x20};
constexpr std::uint8_t kText[3] = {0xec, 0xee, 0xf2};

bool is(const std::uint8_t* p, const std::uint8_t (&c)[3]) { return p[0] == c[0] && p[1] == c[1] && p[2] == c[2]; }

struct CardMeasure {
    std::string geometry;  // the window's, as xdotool and xprop give it
    int width = 0;        // the widest run of card fill, outline excluded
    int full_text = 0;    // text pixels fully covered
    int edge_text = 0;    // text pixels partly covered (anti-aliased edges)
};

CardMeasure measure_card(const Screenshot& shot) {
    CardMeasure m;
    int top = -1, bottom = -1, left = 0, right = 0;
    for (int y = 0; y < shot.height; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < shot.width; ++x) {
            if (!is(shot.at(x, y), kCard)) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first < 0) continue;
        if (last - first + 1 > m.width) {
            m.width = last - first + 1;
            left = first;
            right = last;
        }
        if (top < 0) top = y;
        bottom = y;
    }
    // Pixels between the card fill and the text colour: glyphs drawn on the card.
    for (int y = std::max(top, 0); y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const std::uint8_t* p = shot.at(x, y);
            double t_sum = 0;
            bool on_line = true;
            double t_first = -1;
            for (int c = 0; c < 3; ++c) {
                const double t = (p[c] - kCard[c]) / static_cast<double>(kText[c] - kCard[c]);
                if (t_first < 0) t_first = t;
                on_line = on_line && std::abs(t - t_first) < 0.04;
                t_sum += t;
            }
            if (!on_line) continue;
            const double t = t_sum / 3;
            if (t > 0.97) ++m.full_text;
            else if (t > 0.08 && t < 0.97) ++m.edge_text;
        }
    }
    return m;
}

// Starts the program signed out on a new display of that scale and measures its card.
std::optional<CardMeasure> card_at_dpi(int dpi) {
    testing::VirtualDisplay display("2800x1800x24", true);
    if (display.name().empty()) return std::nullopt;
    ScratchFolder scratch;
    std::map<std::string, std::string> tool_env{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display.name()}};
    {
        std::ofstream resources(scratch / "resources");
        resources << "Xft.dpi: " << dpi << "\n";
    }
    testing::run_for_output({"xrdb", "-nocpp", "-merge", (scratch / "resources").string()}, tool_env,
                            scratch / "xrdb.txt");
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                           {"HOME", (scratch / "home").string()},
                                           {"LOCALAPPDATA", (scratch / "local").string()},
                                           {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                           {"ASAN_OPTIONS", "detect_leaks=0"},
                                           {"DISPLAY", display.name()}};
    const pid_t pid = testing::spawn_program({HALVIC_BINARY}, env);
    if (pid <= 0) return std::nullopt;
    std::optional<CardMeasure> found;
    // The loading screen gives way to the sign-in card once the bootstrap has failed.
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto file = scratch / "screen.xwd";
        const pid_t xwd = testing::spawn_program({"xwd", "-root", "-silent", "-out", file.string()}, tool_env);
        testing::wait_exit(xwd, std::chrono::seconds(20));
        const auto shot = read_xwd(file);
        if (!shot) continue;
        const CardMeasure m = measure_card(*shot);
        if (m.width > 100 && m.full_text > 0) found = m;
    }
    if (found) {
        const std::string window = testing::run_for_output(
            {"xdotool", "search", "--onlyvisible", "--name", "^Halvic$"}, tool_env, scratch / "search.txt");
        const std::string id = window.substr(0, window.find('\n'));
        found->geometry =
            testing::run_for_output({"xdotool", "getwindowgeometry", id}, tool_env, scratch / "geometry.txt") +
            testing::run_for_output({"xprop", "-id", id, "WM_NORMAL_HINTS"}, tool_env, scratch / "hints.txt");
    }
    testing::stop_process(pid);
    return found;
}

TEST(DisplayScale, TheSignInCardIsTwiceAsWideWithGlyphsRasterisedAtThatSize) {
    const auto one = card_at_dpi(96);
    ASSERT_TRUE(one.has_value()) << "no sign-in card at scale 1";
    const auto two = card_at_dpi(192);
    ASSERT_TRUE(two.has_value()) << "no sign-in card at scale 2";
    // The window's sizes are in points.
    EXPECT_NE(one->geometry.find("Geometry: 1280x800"), std::string::npos) << one->geometry;
    EXPECT_NE(two->geometry.find("Geometry: 2560x1600"), std::string::npos) << two->geometry;
    EXPECT_NE(two->geometry.find("minimum size: 1800 by 1120"), std::string::npos) << two->geometry;
    // 400 + 2 x 34 points, less the outline on each side (1 point, 2 pixels at scale 2).
    EXPECT_NEAR(one->width, 466, 3);
    EXPECT_NEAR(two->width, 2.0 * one->width, 6.0) << one->width << " at scale 1";
    // Sharp glyphs: rasterised at twice the size, their stems have twice the covered
    // pixels across but still one edge pixel per side; an enlarged glyph would have its
    // edges doubled too and keep the ratio of scale 1.
    const double ratio_one = static_cast<double>(one->full_text) / one->edge_text;
    const double ratio_two = static_cast<double>(two->full_text) / two->edge_text;
    EXPECT_GT(ratio_two, 1.5 * ratio_one) << "full/edge " << ratio_one << " at 1, " << ratio_two << " at 2";
}

}  // namespace
}  // namespace halvic
