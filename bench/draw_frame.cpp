// CPU time of one draw_frame of the main layout: a headless Dear ImGui context (fonts
// built, nothing rendered), a signed-in state with a workspace, 1,000 frames; prints the
// median and the 90th percentile of the thread's CPU time spent inside draw_frame.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "backend/job_context.h"
#include "imgui.h"
#include "platform/environment.h"
#include "ui/shell/fonts.h"
#include "ui/frame.h"
#include "ui/kit/theme.h"
#include "cpu_time.h"
#include "headless_toolkit.h"

namespace {

using halvic::bench::thread_cpu_microseconds;

using namespace halvic;

// A workspace of the size a busy user has: servers with channels, conversations,
// friends, a page of messages, members and an open inspector.
void fill_workspace(ClientApp& app) {
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->username = "ich";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.prefs.session_token = "session";
    for (int s = 0; s < 12; ++s) {
        HalvicServer server;
        server.id = "s-" + std::to_string(s);
        server.name = "Server " + std::to_string(s);
        for (int c = 0; c < 10; ++c) {
            HalvicChannel channel;
            channel.id = server.id + "-c" + std::to_string(c);
            channel.name = "kanal-" + std::to_string(c);
            channel.type = c < 8 ? "text" : "voice";
            server.channels.push_back(channel);
        }
        app.servers.push_back(server);
    }
    for (int d = 0; d < 30; ++d) {
        HalvicDm dm;
        dm.id = "d-" + std::to_string(d);
        dm.name = "Gespräch " + std::to_string(d);
        app.dms.push_back(dm);
    }
    for (int m = 0; m < 50; ++m) {
        HalvicMessage message;
        message.id = "m-" + std::to_string(m);
        message.channel_id = "s-0-c0";
        message.author.id = m % 2 ? "u-me" : "u-other";
        message.author.display_name = m % 2 ? "Ich" : "Mara";
        message.content = "Nachricht " + std::to_string(m) + " mit etwas Text, der eine Zeile füllt.";
        app.messages.push_back(message);
    }
    for (int u = 0; u < 40; ++u) {
        HalvicUser member;
        member.id = "u-" + std::to_string(u);
        member.display_name = "Mitglied " + std::to_string(u);
        app.members.push_back(member);
    }
    app.selected_server_id = "s-0";
    app.selected_channel_id = "s-0-c0";
    app.view = MainView::Chat;
    app.inspector = InspectorMode::Members;
    app.toast = Toast{"Profil gespeichert.", Clock::now() + std::chrono::hours(1)};
}

}  // namespace

int main() {
    constexpr int kFrames = 1000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "halvic-bench-draw-frame";
    MapEnvironment environment;
    environment.set("LOCALAPPDATA", (folder / "local").string());
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());

    ImGuiIO& io = halvic::bench::start_headless_toolkit();

    ClientApp app;
    auto [context, results] = make_job_context(ServiceConfig{"https://127.0.0.1:9"});
    app.jobs = std::move(context);
    app.results_rx = std::move(results);
    app.environment = &environment;
    fill_workspace(app);
    // The toast would expire against the real clock; this one stays.
    app.now = [] { return Clock::now(); };
    apply_theme(app);

    std::vector<double> samples;
    samples.reserve(kFrames);
    for (int frame = 0; frame < kFrames + 10; ++frame) {
        io.MousePos = ImVec2(static_cast<float>(100 + frame % 600), 400);
        // Sizes and characters the first frames asked for, as the window adds them.
        rebuild_fonts_if_needed();
        ImGui::NewFrame();
        const double start = thread_cpu_microseconds();
        draw_frame(app);
        const double spent = thread_cpu_microseconds() - start;
        ImGui::Render();
        if (frame >= 10) samples.push_back(spent);  // the first frames create the windows
    }
    std::sort(samples.begin(), samples.end());
    std::printf("draw_frame, main layout with inspector and toast, 1280 x 800, %d frames\n", kFrames);
    std::printf("  median %.1f us CPU, 90th percentile %.1f us, max %.1f us\n", samples[samples.size() / 2],
                samples[samples.size() * 9 / 10], samples.back());
    ImGui::DestroyContext();
    std::filesystem::remove_all(folder);
    return 0;
}
