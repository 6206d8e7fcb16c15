// The real client program in a window of a private X server, for the tests that use it
// as a person would: started with its own environment, found by its title, driven with
// xdotool and looked at through screenshots of its 1280 x 800 window.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch_folder.h"
#include "ui/process.h"
#include "ui/kit/theme.h"

namespace halvic::testing {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 800;

// The window's pixels, row by row, 8-bit RGB.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    Rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return Rgba{rgb[i], rgb[i + 1], rgb[i + 2], 255};
    }
    // Somewhere in the rectangle a pixel of exactly this colour.
    bool contains(Rgba colour, int x0, int y0, int x1, int y1) const {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (at(x, y) == colour) return true;
        return false;
    }
    // The first row from y0 towards y1 (exclusive) whose pixel at x has the colour.
    std::optional<int> find_down(Rgba colour, int x, int y0, int y1) const {
        for (int y = y0; y < y1; ++y)
            if (at(x, y) == colour) return y;
        return std::nullopt;
    }
    std::optional<int> find_up(Rgba colour, int x, int y0, int y1) const {
        for (int y = y0; y > y1; --y)
            if (at(x, y) == colour) return y;
        return std::nullopt;
    }
};

class RunningClient {
public:
    RunningClient(const std::map<std::string, std::string>& env, const ScratchFolder& scratch)
        : env_(env), scratch_(scratch) {
        pid_ = spawn_program({HALVIC_TEST_CLIENT, "--portable"}, env, (scratch / "client.out").string(),
                             (scratch / "client.err").string());
    }
    ~RunningClient() { stop_process(pid_); }
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    std::string error_output() const { return read_text(scratch_ / "client.err"); }

    // The mapped window's id, waited for.
    const std::string& window() {
        for (int attempt = 0; attempt < 300 && window_.empty(); ++attempt) {
            std::string found = run_for_output({"xdotool", "search", "--onlyvisible", "--name", "^Halvic$"}, tools(),
                                               scratch_ / "search.txt");
            if (!found.empty()) {
                window_ = found.substr(0, found.find('\n'));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return window_;
    }

    std::optional<Screenshot> screenshot() {
        const auto xwd = scratch_ / "shot.xwd";
        const auto raw = scratch_ / "shot.rgb";
        std::filesystem::remove(raw);
        run_for_output({"xwd", "-id", window(), "-silent", "-out", xwd.string()}, tools(), scratch_ / "xwd.txt");
        run_for_output({"convert", "xwd:" + xwd.string(), "-depth", "8", "rgb:" + raw.string()}, tools(),
                       scratch_ / "convert.txt");
        const std::string bytes = read_text(raw);
        if (bytes.size() != static_cast<std::size_t>(kWidth) * kHeight * 3) return std::nullopt;
        return Screenshot{kWidth, kHeight, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }

    // Keeps the last screenshot as a PNG in the temporary folder, for a failed step.
    void keep_last(const std::string& name) {
        run_for_output({"convert", "xwd:" + (scratch_ / "shot.xwd").string(),
                        (std::filesystem::temp_directory_path() / (name + ".png")).string()},
                       tools(), scratch_ / "convert.txt");
    }

    // Screenshots until one passes the check, for up to `timeout`.
    std::optional<Screenshot> wait_for(const std::function<bool(const Screenshot&)>& check,
                                       std::chrono::seconds timeout = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            auto shot = screenshot();
            if (shot && check(*shot)) return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return std::nullopt;
    }

    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        run_for_output(arguments, tools(), scratch_ / "xdotool.txt");
    }
    void click(int x, int y, int button = 1) {
        move(x, y);
        xdotool({"click", std::to_string(button)});
        pause();
    }
    void move(int x, int y) {
        xdotool({"mousemove", "--window", window(), std::to_string(x), std::to_string(y)});
        pause();
    }
    void type(const std::string& text) { xdotool({"type", "--delay", "40", text}); }
    void key(const std::string& name) {
        xdotool({"key", name});
        pause();
    }
    // Lets the client draw the frames that follow an input before the next one comes.
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

private:
    std::map<std::string, std::string> tools() const {
        return {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", env_.at("DISPLAY")}};
    }

    std::map<std::string, std::string> env_;
    const ScratchFolder& scratch_;
    pid_t pid_ = -1;
    std::string window_;
};

}  // namespace halvic::testing
