// The real program: its window under a private X server, and its one error line when
// there is no display at all.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "platform/scratch_folder.h"
#include "process.h"

namespace halvic {
namespace {

using testing::read_text;
using testing::ScratchFolder;

// Starts the built program as a child process and judges it from outside, by its exit code, its
// captured output and the files it leaves. Each test has its own scratch folder and passes an
// environment whose home and config paths lie inside it. Only the first test adds a DISPLAY, from
// a virtual X server, and inspects the window with xdotool and xprop. The others leave DISPLAY
// out, so a run that goes as far as opening a window shows up as a failure exit.
std::map<std::string, std::string> isolated_env(const ScratchFolder& scratch) {
    // The leak check is off because in a sanitizer build its report would go to stderr and change
    // the exit code, and the tests compare both.
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", (scratch / "home").string()},
            {"LOCALAPPDATA", (scratch / "local").string()},
            {"XDG_CONFIG_HOME", (scratch / "config").string()},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

TEST(ProgramWindow, OpensAtItsSizeWithTitleClassAndIcon) {
    testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ScratchFolder scratch;
    auto env = isolated_env(scratch);
    env["DISPLAY"] = display.name();
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    pid_t pid = testing::spawn_program({HALVIC_BINARY, "--portable"}, env, out.string(), err.string());
    ASSERT_GT(pid, 0);

    std::map<std::string, std::string> tool_env{{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display.name()}};
    // Only a mapped window: it is mapped once its size limits and icon are set.
    const std::string window = testing::wait_for_program_window(tool_env, scratch / "search.txt");
    ASSERT_FALSE(window.empty()) << "no window titled Halvic; stderr: " << read_text(err);

    const std::string geometry =
        testing::run_for_output({"xdotool", "getwindowgeometry", window}, tool_env, scratch / "geometry.txt");
    EXPECT_NE(geometry.find("Geometry: 1280x800"), std::string::npos) << geometry;

    const std::string properties = testing::run_for_output(
        {"xprop", "-id", window, "WM_CLASS", "WM_NORMAL_HINTS"}, tool_env, scratch / "xprop.txt");
    EXPECT_NE(properties.find("WM_CLASS(STRING) = \"halvic\", \"halvic\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("minimum size: 900 by 560"), std::string::npos) << properties;
    // The icon property begins with the icon's width and height.
    const std::string icon = testing::run_for_output(
        {"xprop", "-id", window, "-len", "16", "-f", "_NET_WM_ICON", "32c", " = $0, $1", "_NET_WM_ICON"}, tool_env,
        scratch / "icon.txt");
    EXPECT_NE(icon.find("_NET_WM_ICON(CARDINAL) = 256, 256"), std::string::npos) << icon;

    // Still running: nothing failed after the window opened.
    EXPECT_FALSE(testing::wait_exit(pid, std::chrono::milliseconds(200)).has_value());
    testing::stop_process(pid);
    EXPECT_EQ(read_text(out), "");
    EXPECT_EQ(read_text(err), "");
}

TEST(ProgramWindow, WithoutADisplayExitsWithOneErrorLine) {
    ScratchFolder scratch;
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    pid_t pid = testing::spawn_program({HALVIC_BINARY, "--portable"}, isolated_env(scratch), out.string(), err.string());
    ASSERT_GT(pid, 0);
    // The limit keeps a hanging program from blocking the test run; it then fails at the next
    // line.
    auto code = testing::wait_exit(pid, std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string error = read_text(err);
    // regex_match must cover the whole text: one line with a message after the prefix and a
    // closing newline. A second line or a missing newline fails.
    EXPECT_TRUE(std::regex_match(error, std::regex("Error: [^\n]+\n"))) << error;
    EXPECT_EQ(read_text(out), "");
}

TEST(ProgramWindow, UninstallSwitchEndsAtOnceWithoutAWindow) {
    ScratchFolder scratch;
    const auto err = scratch / "stderr.txt";
    // No display either: reaching the window would give exit code 1.
    pid_t pid = testing::spawn_program({HALVIC_BINARY, "--portable", "--uninstall"}, isolated_env(scratch),
                                       "/dev/null", err.string());
    ASSERT_GT(pid, 0);
    // An optional without a value is unequal to 0, so a timeout fails here as well.
    EXPECT_EQ(testing::wait_exit(pid, std::chrono::seconds(30)), 0);
    EXPECT_EQ(read_text(err), "");
}

TEST(ProgramWindow, FirstStartInAnEmptyHomeInstallsAndRegistersBeforeAnyWindow) {
    ScratchFolder scratch;
    const std::filesystem::path home = scratch / "home";
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                                 {"HOME", home.string()},
                                                 {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                 {"ASAN_OPTIONS", "detect_leaks=0"}};
    const auto err = scratch / "stderr.txt";
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = testing::spawn_program({HALVIC_BINARY, "halvic://invite/ERSTER"}, env, "/dev/null", err.string());
    ASSERT_GT(pid, 0);
    // Handed over to the installed copy: this process ends with 0 and never needed a display.
    EXPECT_EQ(testing::wait_exit(pid, std::chrono::seconds(30)), 0) << read_text(err);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(read_text(err), "");

    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/Halvic/Halvic.exe"));
    const std::string entry = read_text(home / ".local/share/applications/halvic.desktop");
    EXPECT_NE(entry.find("\nExec=" + (home / ".local/share/Halvic/Halvic.exe").string() + " %u\n"), std::string::npos)
        << entry;
    EXPECT_NE(read_text(home / ".config/mimeapps.list").find("x-scheme-handler/halvic=halvic.desktop"),
              std::string::npos);
}

}  // namespace
}  // namespace halvic
