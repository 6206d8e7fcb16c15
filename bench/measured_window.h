// The two windows that bench/idle_cpu and bench/pointer_motion measure, each in a process of
// its own (the benchmark started again) under the desktop's private X server:
// - the sign-in card: no stored session, and a bootstrap with nowhere to go;
// - the main window: the demo account's session resumed against the local test service,
//   the big workspace (200 servers x 50 channels) in the cache and, scripted, in the
//   service's bootstrap reply too, so that the window keeps showing it; the first server
//   is opened as a click on the rail opens it, with its first text channel (a page of
//   messages) and its members, and the realtime connection is up.
// Once the window shows its scene it is left alone for a moment, then the measurement runs
// on a thread of its own; the CPU time of the whole process and the frames the toolkit
// built and the window showed meanwhile are reported.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <openssl/ssl.h>

#include "app/actions.h"
#include "app/create_app.h"
#include "records/envelopes.h"
#include "records/json_writer.h"
#include "support/local_service.h"
#include "ui/client_window.h"
#include "ui/shell/program_icon.h"
#include "cached_workspace.h"
#include "cpu_time.h"
#include "window_bench_support.h"

namespace halvic::bench {

enum class Scene : int { SignInCard = 0, MainWindow = 1 };

inline const char* scene_name(Scene scene) { return scene == Scene::SignInCard ? "sign-in card" : "main window"; }

// What a measured window reports to the benchmark that started it.
struct WindowFigures {
    double cpu_seconds = 0;  // the whole process's, renderer threads included
    double seconds = 0;      // the measurement's wall time
    int drawn = 0;           // frames the toolkit built
    int shown = 0;           // frames swapped to the screen
    // What the window held when the measurement ended.
    bool signed_in = false;
    bool realtime_connected = false;
    int servers = 0;
    int messages = 0;
    int members = 0;
    bool channel_open = false;

    double cpu_percent() const { return seconds > 0 ? 100.0 * cpu_seconds / seconds : 0; }
    double drawn_per_second() const { return seconds > 0 ? drawn / seconds : 0; }
    double shown_per_second() const { return seconds > 0 ? shown / seconds : 0; }
};

// Where the window's content area begins on the screen.
struct WindowPlace {
    int x = 0, y = 0;
};

// Runs on its own thread while the window is measured; returns when the measurement ends.
using Measurement = std::function<void(Scene, WindowPlace)>;

// What the main window opens: the first server of the rail and its first text channel.
constexpr const char* kOpenServer = "s0";
constexpr const char* kOpenChannel = "s0-c0";
constexpr int kPageMessages = 50;
constexpr int kMembers = 40;

// The time a window that shows its scene is left alone before it is measured: the
// results that came with it drawn, the workspace cache written.
constexpr auto kSettle = std::chrono::seconds(2);
// A window that never shows its scene gives up after this.
constexpr auto kSceneDeadline = std::chrono::seconds(60);

// ---- The local test service, for the main window ------------------------------------------

inline HalvicUser member(int n) {
    HalvicUser user;
    user.id = "u-member-" + std::to_string(n);
    user.username = "mitglied" + std::to_string(n);
    user.display_name = "Mitglied " + std::to_string(n);
    user.status = n % 3 == 0 ? "idle" : "online";
    user.online = n % 4 != 3;
    return user;
}

inline std::string bootstrap_body() {
    const CachedWorkspace workspace = large_demo_workspace();
    BootstrapResponse reply;
    reply.authenticated = true;
    reply.registration_open = true;
    reply.csrf_token = kDemoCsrfToken;
    reply.user = workspace.user;
    reply.servers = workspace.servers;
    std::string body;
    records::append_json(body, reply);
    return body;
}

inline std::string members_body() {
    ServerDetailsResp reply;
    for (int n = 0; n < kMembers; ++n) reply.members.push_back(member(n));
    std::string body;
    records::append_json(body, reply);
    return body;
}

inline std::string message_page_body() {
    MessagePageResp reply;
    for (int n = 0; n < kPageMessages; ++n) {
        HalvicMessage m;
        m.id = "m-" + std::to_string(n);
        m.channel_id = kOpenChannel;
        m.author = member(n % 7);
        m.created_at = 1766361600000LL + n * 90000LL;
        m.content = "Nachricht " + std::to_string(n) + ": wer kommt am Samstag mit zum Ausflug an den See?";
        if (n % 5 == 0) m.content += "\nIch bringe Kuchen mit, und jemand sollte an die Decken denken.";
        reply.messages.push_back(std::move(m));
    }
    std::string body;
    records::append_json(body, reply);
    return body;
}

// The local test service (started here), whose answers for the demo account are the big
// workspace and the opened server's channel and members until it stops. Throws
// std::runtime_error when the service does not come up.
class WorkspaceService {
public:
    WorkspaceService() {
        script("GET", "/api/bootstrap", bootstrap_body());
        script("GET", std::string("/api/servers/") + kOpenServer + "/details", members_body());
        script("GET", std::string("/api/channels/") + kOpenChannel + "/messages", message_page_body());
        script("POST", std::string("/api/channels/") + kOpenChannel + "/read", R"({"ok":true})");
    }
    const std::string& base_url() const { return service_.base_url(); }

private:
    void script(const std::string& method, const std::string& path, const std::string& body) {
        std::string json = R"({"times":0,"method":)";
        records::append_json_string(json, method);
        json += R"(,"path":)";
        records::append_json_string(json, path);
        json += R"(,"body":)";
        records::append_json_string(json, body);
        json += "}";
        service_.script(json);
    }

    test::LocalService service_;
};

// ---- The measured window (the child process) ---------------------------------------------

// Whether the window shows its scene; for the main window it opens the server once the
// service's bootstrap has been taken in (the realtime connection starts after it).
inline bool shows_scene(Scene scene, ClientApp& app, bool& server_opened) {
    if (scene == Scene::SignInCard) return !app.loading && !app.signed_in;
    if (!app.signed_in || !app.realtime_connected) return false;
    if (!server_opened) {
        select_server(app, kOpenServer);
        server_opened = true;
        return false;
    }
    return app.selected_channel_id == kOpenChannel && !app.messages.empty() && !app.members.empty();
}

inline void note_contents(const ClientApp& app, WindowFigures& figures) {
    figures.signed_in = app.signed_in;
    figures.realtime_connected = app.realtime_connected;
    figures.servers = static_cast<int>(app.servers.size());
    figures.messages = static_cast<int>(app.messages.size());
    figures.members = static_cast<int>(app.members.size());
    figures.channel_open = app.selected_channel_id == kOpenChannel;
}

// Opens the window of the scene, measures it and reports the figures through the pipe.
inline int run_measured_window(Scene scene, const std::string& service_url, int report_fd,
                               const Measurement& measure) {
    OPENSSL_init_ssl(0, nullptr);
    if (scene == Scene::MainWindow) store_demo_session_with_large_workspace();

    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    std::atomic<int> drawn{0};
    std::atomic<int> shown{0};
    WindowFigures figures;
    std::thread worker;
    bool server_opened = false;
    const auto give_up_at = std::chrono::steady_clock::now() + kSceneDeadline;

    WindowOptions options;
    options.icon_png = program_icon_png();
    options.count_frame = [&](bool built, bool swapped) {
        if (!measuring) return;
        drawn += built;
        shown += swapped;
    };
    options.after_frame = [&](ClientApp& app) {
        if (worker.joinable()) {
            if (!done) return false;
            note_contents(app, figures);
            return true;
        }
        if (!shows_scene(scene, app, server_opened)) return std::chrono::steady_clock::now() > give_up_at;
        WindowPlace place;
        glfwGetWindowPos(glfwGetCurrentContext(), &place.x, &place.y);
        worker = std::thread([&, place] {
            std::this_thread::sleep_for(kSettle);
            const double cpu_before = cpu_seconds();
            const auto start = std::chrono::steady_clock::now();
            measuring = true;
            measure(scene, place);
            measuring = false;
            figures.cpu_seconds = cpu_seconds() - cpu_before;
            figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
            glfwPostEmptyEvent();
        });
        return false;
    };
    const auto ran = run_app_window(options, [&](const AppCreationContext& given) {
        if (scene == Scene::SignInCard) return create_app(given, std::nullopt, LocalState{});
        AppCreationContext creation = given;
        creation.service = ServiceConfig{service_url};
        return create_app(creation, std::nullopt);
    });
    if (!worker.joinable()) {
        std::fprintf(stderr, "%s: %s\n", scene_name(scene),
                     ran ? "the window never showed what it is measured with" : ran.error().c_str());
        return 1;
    }
    worker.join();
    figures.drawn = drawn;
    figures.shown = shown;
    report(report_fd, figures);
    return 0;
}

// The child's part of main: runs the measured window when this process was started as
// one, and returns its exit status; none in the benchmark's own process.
inline std::optional<int> run_if_measured_window(int argc, char** argv, const Measurement& measure) {
    if (argc != 5 || std::strcmp(argv[1], "--measure") != 0) return std::nullopt;
    return run_measured_window(static_cast<Scene>(std::atoi(argv[2])), argv[3], std::atoi(argv[4]), measure);
}

// ---- The benchmark's own process ----------------------------------------------------------

struct SceneRuns {
    std::vector<WindowFigures> card, main;
};

// Both windows measured `rounds` times each, taking turns and swapping places every round,
// each in a new process; none (with the reason printed) when a window gave no figures.
inline std::optional<SceneRuns> measure_both_windows(int rounds) {
    const BenchDesktop desktop;
    if (!desktop.ready()) return std::nullopt;
    std::optional<WorkspaceService> service;
    try {
        service.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the local test service: %s\n", e.what());
        return std::nullopt;
    }
    SceneRuns runs;
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const auto scene = static_cast<Scene>((round + k) % 2);
            const auto figures = run_reporting<WindowFigures>(
                {"/proc/self/exe", "--measure", std::to_string(static_cast<int>(scene)), service->base_url()});
            if (!figures) {
                std::fprintf(stderr, "round %d, %s: no figures\n", round, scene_name(scene));
                return std::nullopt;
            }
            (scene == Scene::SignInCard ? runs.card : runs.main).push_back(*figures);
        }
    }
    return runs;
}

inline double median_of(const std::vector<WindowFigures>& runs, double (WindowFigures::*figure)() const) {
    std::vector<double> values;
    for (const WindowFigures& run : runs) values.push_back((run.*figure)());
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What the main window showed in its last run, as one line.
inline void print_main_window_contents(const WindowFigures& last) {
    const CachedWorkspace workspace = large_demo_workspace();
    const HalvicServer& server = workspace.servers.front();
    const HalvicChannel& channel = server.channels.front();
    std::printf("main window: signed in %s, realtime %s, %d servers of %d channels (the service's bootstrap answers "
                "the cached workspace), server \"%s\" and its text channel \"%s\" %s: %d messages, %d members\n",
                last.signed_in ? "yes" : "no", last.realtime_connected ? "connected" : "not connected", last.servers,
                kChannelsPerServer, server.name.c_str(), channel.name.c_str(), last.channel_open ? "open" : "not open",
                last.messages, last.members);
}

}  // namespace halvic::bench
