// Resident memory of the client, under a private X server, each figure measured in a new
// process (this program started again) and reported as the median of several runs:
// - with a stored session and the big cached workspace (200 servers x 50 channels) once
//   its first frames are drawn, against a bare GLFW + Dear ImGui window of the same size
//   with the built-in font (bench/bare_window, which loads nothing of the client);
// - with a channel of 100 messages scrolled through from its end to its top, each
//   message carrying one 960 x 960 picture (from the disk cache), against the same
//   channel with text only. Both the memory at the top and the peak are reported.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "imgui_internal.h"
#include "platform/image_cache.h"
#include "platform/local_store.h"
#include "platform/image_samples.h"
#include "ui/client_window.h"
#include "ui/shell/program_icon.h"
#include "cached_workspace.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;

constexpr int kRuns = 5;
using bench::kFramesBeforeMeasuring;
using Reading = bench::MemoryReading;

void report(int fd) { bench::report(fd, Reading{bench::resident_bytes(), bench::peak_resident_bytes()}); }

int run_window(const std::function<bool(ClientApp&)>& after_frame) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = after_frame;
    auto ran = run_app_window(options, [&invite](const AppCreationContext& creation) {
        return create_app(creation, std::move(invite));
    });
    return ran ? 0 : 1;
}

int run_client(int report_fd) {
    int frames = 0;
    return run_window([&](ClientApp&) {
        if (++frames < kFramesBeforeMeasuring) return false;
        report(report_fd);
        return true;
    });
}

// The channel of the second comparison.
constexpr int kChannelMessages = 100;
constexpr std::uint32_t kPictureSide = 960;
constexpr const char* kChannelServer = "s0";
constexpr const char* kChannelId = "s0-c0";

std::string picture_url(int n) { return "https://bilder.example/bild-" + std::to_string(n) + ".png"; }

std::vector<HalvicMessage> channel_messages(bool pictures) {
    std::vector<HalvicMessage> messages;
    for (int n = 0; n < kChannelMessages; ++n) {
        HalvicMessage m;
        m.id = "m-" + std::to_string(n);
        m.channel_id = kChannelId;
        m.author.id = "u-" + std::to_string(n % 7);
        m.author.display_name = "Mara " + std::to_string(n % 7);
        m.created_at = 1766361600000LL + n * 60000LL;
        m.content = "Nachricht " + std::to_string(n) + " mit einem Bild vom Ausflug";
        if (pictures) {
            HalvicAttachment picture;
            picture.id = "a-" + std::to_string(n);
            picture.url = picture_url(n);
            picture.name = "bild-" + std::to_string(n) + ".png";
            picture.kind = "image";
            m.attachments.push_back(picture);
        }
        messages.push_back(std::move(m));
    }
    return messages;
}

// Pictures that differ from each other, stored where the image job looks first.
void store_pictures() {
    for (int n = 0; n < kChannelMessages; ++n) {
        std::vector<std::uint8_t> rgba = testing::gradient_rgba(kPictureSide, kPictureSide);
        for (std::size_t i = 2; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(n * 2);
        store_cached_image(image_cache_path(picture_url(n)), testing::encode_png(kPictureSide, kPictureSide, rgba));
    }
}

ImGuiWindow* message_list_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::strstr(window->Name, "/message_list_") && window->Active) return window;
    }
    return nullptr;
}

bool images_in_flight(const ClientApp& app) {
    std::lock_guard lock(app.jobs.images_in_flight->mutex);
    return !app.jobs.images_in_flight->urls.empty();
}

// Opens the channel at its end, then scrolls up half a view at a time, each time waiting
// until the pictures on screen have loaded, and reports at the top.
int run_channel(bool pictures, int report_fd) {
    int frames = 0;
    int settled = 0;
    return run_window([&](ClientApp& app) {
        glfwPostEmptyEvent();  // keep frames coming while pictures load
        if (++frames == 1) {
            app.selected_server_id = kChannelServer;
            app.selected_channel_id = kChannelId;
            app.view = MainView::Chat;
            app.messages = channel_messages(pictures);
            app.has_more = false;
            app.scroll_to_bottom = true;
            return false;
        }
        ImGuiWindow* list = message_list_window();
        if (!list) return frames > 600;  // never shown: give up
        if (images_in_flight(app)) {
            settled = 0;
            return false;
        }
        if (++settled < 3) return false;
        if (list->Scroll.y <= 0) {
            report(report_fd);
            return true;
        }
        ImGui::SetScrollY(list, std::max(0.0f, list->Scroll.y - list->Size.y * 0.5f));
        settled = 0;
        return false;
    });
}

// One run of the program: what it reports.
std::optional<Reading> measure(const char* program, const char* mode) {
    return bench::run_reporting<Reading>({program, mode});
}

double megabytes(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Sorts its own copy, so the caller's order stays. The list must not be empty; of five values it
// takes the third.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) return run_client(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--text-channel") == 0) return run_channel(false, std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--picture-channel") == 0) return run_channel(true, std::atoi(argv[2]));

    const bench::BenchDesktop desktop;
    if (!desktop.ready()) return 1;
    bench::store_session_with_large_workspace();
    store_pictures();

    // Each pair of modes is measured in turn, run after run, so that both see the same
    // state of the machine.
    const std::string bare_window = bench::bare_window_program();
    auto compare = [](const char* baseline_program, const char* baseline_mode, const char* mode, int runs,
                      std::vector<Reading>& baseline, std::vector<Reading>& measured) {
        for (int run = 0; run < runs; ++run) {
            const auto a = measure(baseline_program, baseline_mode);
            const auto b = measure("/proc/self/exe", mode);
            if (!a || !b) {
                std::fprintf(stderr, "%s / %s run %d: no measurement\n", baseline_mode, mode, run);
                return false;
            }
            baseline.push_back(*a);
            measured.push_back(*b);
        }
        return true;
    };
    auto median_mb = [](const std::vector<Reading>& readings, long Reading::*field) {
        std::vector<double> values;
        for (const Reading& reading : readings) values.push_back(megabytes(reading.*field));
        return median(values);
    };

    std::vector<Reading> bare, client, text_channel, picture_channel;
    if (!compare(bare_window.c_str(), "--memory", "--client", kRuns, bare, client)) return 1;
    if (!compare("/proc/self/exe", "--text-channel", "--picture-channel", kRuns, text_channel, picture_channel)) {
        return 1;
    }

    const double bare_median = median_mb(bare, &Reading::resident);
    const double client_median = median_mb(client, &Reading::resident);
    std::printf("resident memory after %d frames, %d servers x %d channels cached, %d runs each\n",
                kFramesBeforeMeasuring, bench::kServers, bench::kChannelsPerServer, kRuns);
    std::printf("median bare window %.1f MB, client %.1f MB, difference %.1f MB (target at most 40), ratio %.2f\n",
                bare_median, client_median, client_median - bare_median, client_median / bare_median);

    const double text_median = median_mb(text_channel, &Reading::resident);
    const double picture_median = median_mb(picture_channel, &Reading::resident);
    const double text_peak = median_mb(text_channel, &Reading::peak);
    const double picture_peak = median_mb(picture_channel, &Reading::peak);
    std::printf("channel of %d messages scrolled from its end to its top, %d runs each\n", kChannelMessages, kRuns);
    std::printf("median text only %.1f MB, with a %u x %u picture each %.1f MB, difference %.1f MB (target at most 60)\n",
                text_median, kPictureSide, kPictureSide, picture_median, picture_median - text_median);
    std::printf("median peak text only %.1f MB, with pictures %.1f MB, difference %.1f MB\n", text_peak, picture_peak,
                picture_peak - text_peak);
    return 0;
}
