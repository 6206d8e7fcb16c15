// The GUI thread while messages bring characters the fonts have not drawn before, in the
// client's window under a private X server, the chat view open at its end:
// - one message holding every character of the Basic Multilingual Plane (about 190 KB):
//   the longest time one frame held the GUI thread until all its glyphs were in (target
//   at most 100 ms), and how long that took;
// - then messages that each bring one new character (a letter of the mathematical
//   alphabets or a colour emoji), in turns with messages of characters already drawn:
//   the GUI thread's CPU time for the frame that first shows each message; a new
//   character's cost is the median of the first less the median of the second (target
//   at most 5 ms).
// Each run is a new process (this program started again); the medians over the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "platform/local_store.h"
#include "ui/client_window.h"
#include "ui/shell/fonts.h"
#include "ui/shell/program_icon.h"
#include "cached_workspace.h"
#include "cpu_time.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;
using bench::thread_cpu_microseconds;

constexpr int kRuns = 5;
constexpr int kLaterMessages = 24;  // of each kind
// Frames between two later messages, so that each lands on a settled window.
constexpr int kFramesApart = 4;
constexpr const char* kChannelServer = "s0";
constexpr const char* kChannelId = "s0-c0";

struct Report {
    double longest_hold_ms = 0;
    double all_glyphs_ms = 0;  // from the frame that first drew the message to the last glyph
    int frames = 0;            // that drew it meanwhile
    double new_character_us = 0;
    double known_characters_us = 0;
    double new_letter_us = 0;
    double new_emoji_us = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string utf8(char32_t codepoint) {
    char buffer[5];
    return ImTextCharToUtf8(buffer, codepoint);
}

// Every character from U+0020 to U+FFFF but the control characters and the surrogates.
std::string basic_plane() {
    std::string text;
    for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
        if ((c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF)) continue;
        text += utf8(c);
    }
    return text;
}

HalvicMessage message(int n, std::string content) {
    HalvicMessage m;
    m.id = "m-" + std::to_string(n);
    m.channel_id = kChannelId;
    m.author.id = "u-" + std::to_string(n % 3);
    m.author.display_name = "Mara " + std::to_string(n % 3);
    m.created_at = 1766361600000LL + n * 60000LL;
    m.content = std::move(content);
    return m;
}

// The later messages in turns: a new character (a letter, then an emoji, ...), then
// characters drawn already.
enum class Kind { NewLetter, NewEmoji, Known };

std::string later_content(int index, Kind kind) {
    switch (kind) {
    case Kind::NewLetter:
        return "Neu: " + utf8(0x1D400 + static_cast<char32_t>(index));  // mathematical bold letters
    case Kind::NewEmoji:
        return "Neu: " + utf8(0x1F600 + static_cast<char32_t>(index));
    case Kind::Known:
        break;
    }
    return "Schon da: äöü " + std::to_string(index);
}

int run(int report_fd) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    const std::string big = basic_plane();

    Report report;
    int frames = 0;
    int next_id = 1;
    bool settled = false;
    std::chrono::steady_clock::time_point last_frame, first_drawn;
    double last_cpu = 0;
    int later = 0;            // later messages sent
    int frames_since_later = 0;
    std::optional<Kind> just_sent;
    std::vector<double> letter_cpu, emoji_cpu, known_cpu;

    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [&](ClientApp& app) {
        glfwPostEmptyEvent();  // keep frames coming
        const auto now = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_microseconds();
        const double frame_cpu = cpu - last_cpu;
        const double held_ms = std::chrono::duration<double, std::milli>(now - last_frame).count();
        last_frame = now;
        last_cpu = cpu;
        if (++frames == 1) {
            app.selected_server_id = kChannelServer;
            app.selected_channel_id = kChannelId;
            app.view = MainView::Chat;
            app.messages = {message(next_id++, big)};
            app.has_more = false;
            app.scroll_to_bottom = true;
            return false;
        }
        if (!settled) {
            if (frames == 2) first_drawn = now;
            report.longest_hold_ms = std::max(report.longest_hold_ms, held_ms);
            ++report.frames;
            if (!fonts_need_rebuild()) {
                settled = true;
                report.all_glyphs_ms = std::chrono::duration<double, std::milli>(now - first_drawn).count();
            }
            return frames > 100000;
        }
        if (just_sent) {
            (*just_sent == Kind::Known ? known_cpu : *just_sent == Kind::NewLetter ? letter_cpu : emoji_cpu)
                .push_back(frame_cpu);
            just_sent.reset();
        }
        if (++frames_since_later < kFramesApart) return false;
        if (later == 4 * kLaterMessages) {
            report.new_letter_us = median(letter_cpu);
            report.new_emoji_us = median(emoji_cpu);
            std::vector<double> both = letter_cpu;
            both.insert(both.end(), emoji_cpu.begin(), emoji_cpu.end());
            report.known_characters_us = median(known_cpu);
            report.new_character_us = median(both) - report.known_characters_us;
            bench::report(report_fd, report);
            return true;
        }
        // New letter, known, new emoji, known, ...
        const Kind kind = later % 2 ? Kind::Known : (later / 2) % 2 ? Kind::NewEmoji : Kind::NewLetter;
        app.messages.push_back(message(next_id++, later_content(later / 2, kind)));
        app.scroll_to_bottom = true;
        just_sent = kind;
        ++later;
        frames_since_later = 0;
        return false;
    };
    const auto ran = run_app_window(options, [&invite](const AppCreationContext& creation) {
        return create_app(creation, std::move(invite));
    });
    return ran ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0) return run(std::atoi(argv[2]));

    const bench::BenchDesktop desktop;
    if (!desktop.ready()) return 1;
    bench::store_session_with_large_workspace();

    std::vector<Report> reports;
    for (int run = 0; run < kRuns; ++run) {
        const auto report = bench::run_reporting<Report>({"/proc/self/exe", "--run"});
        if (!report) {
            std::fprintf(stderr, "run %d: no report\n", run);
            return 1;
        }
        reports.push_back(*report);
    }
    auto median_of = [&](auto field) {
        std::vector<double> values;
        for (const Report& report : reports) values.push_back(static_cast<double>(report.*field));
        return median(values);
    };
    std::printf("glyph_frames: the chat view, %d runs\n", kRuns);
    std::printf("  %-10s %-10s %-8s %-10s %-10s %-10s %-10s\n", "hold ms", "all in ms", "frames", "new us", "letter us",
                "emoji us", "known us");
    for (const Report& r : reports) {
        std::printf("  %-10.1f %-10.1f %-8d %-10.1f %-10.1f %-10.1f %-10.1f\n", r.longest_hold_ms, r.all_glyphs_ms,
                    r.frames, r.new_character_us, r.new_letter_us, r.new_emoji_us, r.known_characters_us);
    }
    const double hold = median_of(&Report::longest_hold_ms);
    const double cost = median_of(&Report::new_character_us) / 1000.0;
    std::printf("a message with every character of the basic plane (%zu bytes): longest frame %.1f ms (target at most "
                "100 ms), all glyphs in after %.1f ms over %.0f frames\n",
                basic_plane().size(), hold, median_of(&Report::all_glyphs_ms), median_of(&Report::frames));
    std::printf("a later new character: %.2f ms of GUI-thread CPU beyond a message of known characters (%.2f ms) "
                "(target at most 5 ms); a letter %.2f ms, a colour emoji %.2f ms in all\n",
                cost, median_of(&Report::known_characters_us) / 1000.0, median_of(&Report::new_letter_us) / 1000.0,
                median_of(&Report::new_emoji_us) / 1000.0);
    return 0;
}
