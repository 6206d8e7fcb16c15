// CPU time of the server rail and the sidebar for 200 servers of 50 channels each (five
// categories, voice rooms with people in them, unread counts) and 200 conversations: a
// headless Dear ImGui context (fonts built, nothing rendered), the two panels drawn as
// draw_frame places them, 2,000 frames with the selection moving between servers and the
// mouse over the lists; prints the median and the 90th percentile of the thread's CPU
// time inside the two panels.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "imgui.h"
#include "ui/shell/fonts.h"
#include "ui/frame.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"
#include "ui/views/views.h"
#include "cpu_time.h"
#include "headless_toolkit.h"

namespace {

using halvic::bench::thread_cpu_microseconds;

using namespace halvic;

// Builds the state the panels read directly in memory, without a service. The ids are derived from
// the loop counters, so channels, categories and voice rooms refer to each other by matching
// strings; a change to one pattern must be made wherever the id is put together.
void fill_workspace(ClientApp& app) {
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->username = "ich";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.realtime_connected = true;
    for (int s = 0; s < 200; ++s) {
        HalvicServer server;
        server.id = "server-" + std::to_string(s);
        server.name = "Gemeinschaft Nummer " + std::to_string(s);
        server.banner_color = "#3a6ea5";
        for (int k = 0; k < 5; ++k) {
            HalvicCategory category;
            category.id = server.id + "-k" + std::to_string(k);
            category.name = "Bereich Größe " + std::to_string(k);
            server.categories.push_back(category);
        }
        for (int c = 0; c < 50; ++c) {
            HalvicChannel channel;
            channel.id = server.id + "-channel-" + std::to_string(c);
            channel.server_id = server.id;
            channel.name = "kanal-mit-langem-namen-" + std::to_string(c);
            channel.type = c % 10 == 9 ? "voice" : "text";
            // Channels 0 to 2 stay without a category. The other 47 are spread by c % 5, so
            // channel 7 lands in k2, and all voice channels (9, 19, 29, 39, 49) land in k4.
            if (c >= 3) channel.category_id = server.id + "-k" + std::to_string(c % 5);
            server.unread_by_channel[channel.id] = static_cast<std::uint64_t>(c % 4);
            if (channel.type == "voice") {
                // operator[] creates the room on first use. Five voice channels per server give
                // 1,000 rooms of three people, the middle one speaking.
                std::vector<HalvicVoiceParticipant>& room = app.voice_rooms[channel.id];
                for (int p = 0; p < 3; ++p) {
                    HalvicVoiceParticipant participant;
                    participant.user_id = "u-" + std::to_string(p);
                    participant.display_name = "Teilnehmerin " + std::to_string(p);
                    participant.speaking = p == 1;
                    room.push_back(participant);
                }
            }
            server.channels.push_back(channel);
        }
        // push_back copies the server, so it comes after the categories and channels are filled
        // in; later changes to the local would not reach the app.
        app.servers.push_back(server);
    }
    for (int d = 0; d < 200; ++d) {
        HalvicDm dm;
        dm.id = "dm-" + std::to_string(d);
        dm.name = "Gespräch mit Person " + std::to_string(d);
        dm.unread_count = static_cast<std::uint64_t>(d % 3);
        app.dms.push_back(dm);
    }
    // Channel 9 is the first voice channel of server 0, so this id names a room that was filled
    // above.
    app.voice_channel_id = "server-0-channel-9";
    app.view = MainView::Chat;
}

// The two left panels as draw_frame lays them out.
void draw_left_panels(ClientApp& app) {
    // Must run between NewFrame and Render. The palette and the layout are worked out anew on each
    // call, so their cost is part of the measured time.
    const ThemePalette palette = theme_palette(app.prefs.theme);
    const MainLayoutRects rects = main_layout_rects(ImGui::GetIO().DisplaySize, false);
    begin_panel("server_rail", rects.server_rail, {palette.bg_rail, 0, {}, 0, Margin::symmetric(10, 12)},
                PanelEdge::Right);
    draw_server_rail(app, palette);
    end_panel();
    begin_panel("secondary_sidebar", rects.secondary_sidebar, {palette.bg_sidebar, 1.0f, palette.divider},
                PanelEdge::Right);
    draw_secondary_sidebar(app, palette);
    end_panel();
}

// Microseconds of the thread's CPU time per frame.
struct Figures {
    double median, p90, max;
};

// Draws frames + 10 frames and keeps the time of all but the first ten. The app must hold at least
// 200 servers unless at_home is set, and frames must be at least 1, because the figures are read
// from the samples without a check for none.
Figures run(ClientApp& app, int frames, bool at_home) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(frames));
    for (int frame = 0; frame < frames + 10; ++frame) {
        // A new server every 50 frames, the mouse moving over the rail and the list.
        if (at_home) {
            app.selected_server_id.reset();
        } else {
            // With 2,010 frames the index runs from 0 to 40, so 41 servers are shown; frame 120,
            // for example, selects server 2.
            app.selected_server_id = app.servers[static_cast<std::size_t>((frame / 50) % 200)].id;
        }
        // Set before NewFrame, which works out what the mouse is over. x runs from 20 to 299 and y
        // from 100 to 699 in steps of 7, so the pointer crosses both panels at changing heights.
        io.MousePos = ImVec2(static_cast<float>(20 + frame % 280), static_cast<float>(100 + (frame * 7) % 600));
        ImGui::NewFrame();
        // The clock starts after NewFrame and stops before Render, which keeps the toolkit's own
        // work at either end of the frame out of the figure.
        const double start = thread_cpu_microseconds();
        draw_left_panels(app);
        const double spent = thread_cpu_microseconds() - start;
        ImGui::Render();
        // The first ten frames are drawn but not counted, so one-time work in them does not reach
        // the maximum.
        if (frame >= 10) samples.push_back(spent);
    }
    std::sort(samples.begin(), samples.end());
    // Indexes into the sorted samples: for 2,000 of them, the median is element 1,000 (the upper
    // of the middle two), the 90th percentile element 1,800 and the maximum element 1,999.
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

}  // namespace

// The toolkit starts first because run needs a current ImGui context.
int main() {
    constexpr int kFrames = 2000;
    halvic::bench::start_headless_toolkit();

    ClientApp app;
    fill_workspace(app);
    apply_theme(app);

    // Both runs share one app and one context, so the home run begins with the toolkit state that
    // the server run left behind.
    const Figures servers = run(app, kFrames, false);
    const Figures home = run(app, kFrames, true);
    // The counts and the display size are fixed text here; only the frame number is passed in, so
    // a change to the workspace must be repeated in this line.
    std::printf(
        "sidebar_frame: rail and sidebar, 200 servers x 50 channels, 200 conversations, 1280 x 800, %d frames\n",
        kFrames);
    // The target is only printed; missing it does not change the exit status.
    std::printf(
        "  server selected: median %.1f us CPU, 90th percentile %.1f us, max %.1f us (target: median under 200 us)\n",
        servers.median, servers.p90, servers.max);
    std::printf("  home (conversations): median %.1f us CPU, 90th percentile %.1f us, max %.1f us\n", home.median,
                home.p90, home.max);
    ImGui::DestroyContext();
    return 0;
}
