// CPU time of one frame of the chat view with a long channel: a headless Dear ImGui
// context (fonts built, nothing rendered), 10,000 loaded messages with replies,
// reactions, polls and loaded pictures. Prints the median and 90th percentile of the
// thread's CPU time inside draw_frame while the list sits at its end and while it is
// scrolled, and the one-off costs: the first frame (every row measured), a frame after an
// older page was put in front, and a frame after a change of the window width. Then a
// live resize: the width changes in each of 60 frames, and the frames after it measure
// the rows still waiting; the longest of all these frames is held against 4 ms.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "app/job_starter.h"
#include "backend/job_context.h"
#include "imgui.h"
#include "platform/environment.h"
#include "records/message.h"
#include "ui/shell/fonts.h"
#include "ui/frame.h"
#include "ui/views/message_list.h"
#include "ui/kit/theme.h"
#include "cpu_time.h"
#include "headless_toolkit.h"

namespace {

using halvic::bench::thread_cpu_microseconds;

using namespace halvic;

constexpr int kMessages = 10000;
constexpr const char* kBase = "https://127.0.0.1:9";

// Nothing is started: every picture already has its texture.
class NoJobs final : public JobStarter {
public:
    void start(const JobContext&, JobRequest) override {}
};

HalvicMessage make_message(int n, std::int64_t created_at) {
    HalvicMessage m;
    m.id = "m-" + std::to_string(n);
    m.channel_id = "c-long";
    m.author.id = n % 3 ? "u-other-" + std::to_string(n % 17) : "u-me";
    m.author.display_name = n % 3 ? "Mara " + std::to_string(n % 17) : "Ich";
    m.author.role_color = n % 5 ? std::optional<std::string>("#5b9bd5") : std::nullopt;
    m.created_at = created_at;
    m.content = "Nachricht " + std::to_string(n) + ": ein Satz mit etwas Inhalt, damit die Zeile gefüllt ist";
    if (n % 4 == 0) m.content += " und noch ein zweiter, längerer Teil, der in einer schmalen Spalte umbricht.";
    if (n % 3 == 0) {
        m.reply_to = HalvicReplyRef{"m-" + std::to_string(n - 1), std::string("die Nachricht davor"), std::string("Mara")};
    }
    if (n % 2 == 0) m.reactions = {{"👍", static_cast<std::uint64_t>(n % 9 + 1), n % 4 == 0}, {"🔥", 2, false}};
    if (n % 25 == 0) {
        m.poll = HalvicPoll{"Wann treffen wir uns?", std::nullopt, 7, {{0, "Montag", 3, false}, {1, "Dienstag", 4, true}, {2, "Nie", 0, false}}};
    }
    if (n % 10 == 0) {
        HalvicAttachment picture;
        picture.id = "a-" + std::to_string(n);
        picture.url = "/files/bild-" + std::to_string(n % 100) + ".png";
        picture.name = "bild.png";
        picture.kind = "image";
        m.attachments.push_back(picture);
    }
    if (n % 33 == 0) m.edited_at = created_at + 1000;
    return m;
}

struct Figures {
    double median, p90;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

double one_frame(ClientApp& app) {
    ImGui::NewFrame();
    const double start = thread_cpu_microseconds();
    draw_frame(app);
    const double spent = thread_cpu_microseconds() - start;
    ImGui::Render();
    return spent;
}

}  // namespace

int main() {
    constexpr int kFrames = 600;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "halvic-bench-chat-frame";
    MapEnvironment environment;
    environment.set("LOCALAPPDATA", (folder / "local").string());
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());

    ImGuiIO& io = halvic::bench::start_headless_toolkit();

    ClientApp app;
    auto [context, results] = make_job_context(ServiceConfig{kBase});
    app.jobs = std::move(context);
    app.results_rx = std::move(results);
    app.environment = &environment;
    app.job_starter = std::make_shared<NoJobs>();
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.prefs.session_token = "session";
    HalvicServer server;
    server.id = "s-1";
    server.name = "Studio";
    HalvicChannel channel;
    channel.id = "c-long";
    channel.name = "lang";
    channel.type = "text";
    server.channels.push_back(channel);
    app.servers.push_back(server);
    app.selected_server_id = "s-1";
    app.selected_channel_id = "c-long";
    app.view = MainView::Chat;
    app.has_more = true;
    const std::int64_t newest = 1766361600000LL;
    for (int n = 0; n < kMessages; ++n) app.messages.push_back(make_message(n, newest - (kMessages - n) * 60000LL));
    for (int i = 0; i < 100; ++i) {
        app.textures[std::string(kBase) + "/files/bild-" + std::to_string(i) + ".png"] =
            ImageTexture{static_cast<std::uint64_t>(1000 + i), 640u + static_cast<std::uint32_t>(i), 480};
    }
    app.scroll_to_bottom = true;
    apply_theme(app);

    const double first = one_frame(app);
    for (int i = 0; i < 5; ++i) one_frame(app);

    // At the end of the list, the pointer moving over the rows.
    std::vector<double> at_end;
    for (int frame = 0; frame < kFrames; ++frame) {
        io.MousePos = ImVec2(static_cast<float>(400 + frame % 500), 300 + static_cast<float>(frame % 300));
        at_end.push_back(one_frame(app));
    }
    const MessageListStats stats = last_message_list_stats();

    // Scrolling up through the list, a few lines every frame.
    std::vector<double> scrolling;
    io.MousePos = ImVec2(700, 400);
    for (int frame = 0; frame < kFrames; ++frame) {
        io.MouseWheel = 3.0f;
        scrolling.push_back(one_frame(app));
    }
    io.MouseWheel = 0;

    // An older page of 50 in front, then a window 40 points narrower.
    std::vector<HalvicMessage> page;
    for (int n = 0; n < 50; ++n) page.push_back(make_message(kMessages + n, newest - (2 * kMessages - n) * 60000LL));
    prepend_older_page(app.messages, std::move(page));
    const double after_prepend = one_frame(app);
    const std::size_t prepend_measured = last_message_list_stats().rows_measured;
    io.DisplaySize = ImVec2(1240, 800);
    const double after_resize = one_frame(app);

    // A live drag of the window's edge, 5 points a frame, then frames until every row is
    // measured at the last width.
    for (int i = 0; i < 5; ++i) one_frame(app);
    constexpr int kDragFrames = 60;
    std::vector<double> resizing;
    for (int frame = 0; frame < kDragFrames; ++frame) {
        io.DisplaySize = ImVec2(1240.0f - 5.0f * static_cast<float>(frame + 1), 800);
        resizing.push_back(one_frame(app));
    }
    const std::size_t waiting_after_drag = last_message_list_stats().rows_at_other_width;
    int settle_frames = 0;
    while (last_message_list_stats().rows_at_other_width > 0 && settle_frames < 1000) {
        resizing.push_back(one_frame(app));
        ++settle_frames;
    }
    const double longest_resize = *std::max_element(resizing.begin(), resizing.end());
    const Figures resize = figures(resizing);

    const Figures end = figures(at_end);
    const Figures scroll = figures(scrolling);
    std::printf("chat_frame: chat view of %d messages (replies, reactions, polls, pictures), 1280 x 800, %d frames each\n",
                kMessages, kFrames);
    std::printf("  at the end:  median %.1f us CPU, 90th percentile %.1f us (%zu rows drawn of %zu)\n", end.median,
                end.p90, stats.rows_drawn, app.messages.size() - 50);
    std::printf("  scrolling:   median %.1f us CPU, 90th percentile %.1f us\n", scroll.median, scroll.p90);
    std::printf("  target: under 2000 us per frame -> %s\n", std::max(end.median, scroll.median) < 2000 ? "met" : "MISSED");
    std::printf("  one-off: first frame %.1f us (every row measured), older page in front %.1f us (%zu rows measured),"
                " new width %.1f us\n",
                first, after_prepend, prepend_measured, after_resize);
    std::printf("  live resize: %d width changes, then %d frames for the %zu rows still waiting: longest frame %.1f us,"
                " median %.1f us, 90th percentile %.1f us\n",
                kDragFrames, settle_frames, waiting_after_drag, longest_resize, resize.median, resize.p90);
    std::printf("  target: no resize frame over 4000 us -> %s\n", longest_resize < 4000 ? "met" : "MISSED");
    ImGui::DestroyContext();
    std::filesystem::remove_all(folder);
    return 0;
}
