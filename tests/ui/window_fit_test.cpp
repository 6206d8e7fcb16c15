// The size the window opens at: its size in points where the monitor's work area holds
// it, otherwise fitted into the work area; worked out alone and seen in the real program
// on screens of several sizes and content scales (Xft.dpi through xrdb).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "platform/scratch_folder.h"
#include "process.h"
#include "ui/shell/window_fit.h"

namespace halvic {
namespace {

using testing::ScratchFolder;

constexpr WindowExtent kSize{1280, 800};
constexpr WindowExtent kMinimum{900, 560};

TEST(FirstWindowSize, KeepsItsPointsWhereTheyFitAndOtherwiseFitsTheWorkArea) {
    struct Case {
        const char* name;
        float scale;
        WindowExtent work_area, frame;
        FirstWindowSize expected;
    };
    const Case cases[] = {
        {"scale 1 on a large screen", 1.0f, {1920, 1080}, {0, 0}, {{1280, 800}, {900, 560}}},
        {"scale 2 where it fits", 2.0f, {2800, 1800}, {0, 0}, {{2560, 1600}, {1800, 1120}}},
        {"scale 2 on a screen between its minimum and its size", 2.0f, {1920, 1200}, {0, 0},
         {{1920, 1200}, {1800, 1120}}},
        {"scale 2 on a screen below its minimum: the minimum holds", 2.0f, {1600, 1000}, {0, 0},
         {{1800, 1120}, {1800, 1120}}},
        {"a frame that leaves too little height", 1.0f, {1280, 800}, {2, 30}, {{1278, 770}, {900, 560}}},
        {"scale 1.5, one direction too large", 1.5f, {2560, 1080}, {0, 40}, {{1920, 1040}, {1350, 840}}},
        {"a work area not known", 2.0f, {0, 0}, {0, 0}, {{2560, 1600}, {1800, 1120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirstWindowSize size = fit_first_window(kSize, kMinimum, c.scale, c.work_area, c.frame);
        EXPECT_EQ(size.inner.width, c.expected.inner.width);
        EXPECT_EQ(size.inner.height, c.expected.inner.height);
        EXPECT_EQ(size.minimum.width, c.expected.minimum.width);
        EXPECT_EQ(size.minimum.height, c.expected.minimum.height);
    }
}

struct ShownWindow {
    int x = -1, y = -1, width = 0, height = 0;
    std::string hints;  // WM_NORMAL_HINTS as xprop gives them
};

// Starts the program on a new screen of that size and scale; its mapped window.
std::optional<ShownWindow> window_on(int screen_width, int screen_height, int dpi) {
    testing::VirtualDisplay display(std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24", true);
    if (display.name().empty()) return std::nullopt;
    ScratchFolder scratch;
    const std::map<std::string, std::string> tool_env{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display.name()}};
    {
        std::ofstream resources(scratch / "resources");
        resources << "Xft.dpi: " << dpi << "\n";
    }
    testing::run_for_output({"xrdb", "-nocpp", "-merge", (scratch / "resources").string()}, tool_env,
                            scratch / "xrdb.txt");
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                                 {"HOME", (scratch / "home").string()},
                                                 {"LOCALAPPDATA", (scratch / "local").string()},
                                                 {"XDG_CONFIG_HOME", (scratch / "config").string()},
                                                 {"ASAN_OPTIONS", "detect_leaks=0"},
                                                 {"DISPLAY", display.name()}};
    const pid_t pid = testing::spawn_program({HALVIC_BINARY, "--portable"}, env);
    if (pid <= 0) return std::nullopt;
    std::optional<ShownWindow> shown;
    const std::string id = testing::wait_for_program_window(tool_env, scratch / "search.txt");
    if (!id.empty()) {
        const std::string geometry =
            testing::run_for_output({"xdotool", "getwindowgeometry", id}, tool_env, scratch / "geometry.txt");
        std::smatch match;
        if (std::regex_search(geometry, match, std::regex(R"(Position: (-?\d+),(-?\d+)[^\n]*\n\s*Geometry: (\d+)x(\d+))"))) {
            shown = ShownWindow{std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4]),
                                testing::run_for_output({"xprop", "-id", id, "WM_NORMAL_HINTS"}, tool_env,
                                                        scratch / "hints.txt")};
        }
    }
    testing::stop_process(pid);
    return shown;
}

TEST(FirstWindowSize, TheProgramsWindowFitsTheScreen) {
    struct Case {
        const char* name;
        int screen_width, screen_height, dpi;
        int width, height;    // expected, in pixels
        const char* minimum;  // as xprop gives it
        bool fits;            // whether the screen holds the minimum
    };
    const Case cases[] = {
        {"scale 2 on 1600 x 1000: the minimum holds", 1600, 1000, 192, 1800, 1120, "minimum size: 1800 by 1120", false},
        {"scale 2 on 1920 x 1200", 1920, 1200, 192, 1920, 1200, "minimum size: 1800 by 1120", true},
        {"scale 1 on 2560 x 1600", 2560, 1600, 96, 1280, 800, "minimum size: 900 by 560", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = window_on(c.screen_width, c.screen_height, c.dpi);
        ASSERT_TRUE(shown.has_value()) << "no window";
        EXPECT_EQ(shown->width, c.width);
        EXPECT_EQ(shown->height, c.height);
        EXPECT_GE(shown->x, 0);
        EXPECT_GE(shown->y, 0);
        if (c.fits) {
            EXPECT_LE(shown->x + shown->width, c.screen_width);
            EXPECT_LE(shown->y + shown->height, c.screen_height);
        }
        EXPECT_NE(shown->hints.find(c.minimum), std::string::npos) << shown->hints;
    }
}

}  // namespace
}  // namespace halvic
