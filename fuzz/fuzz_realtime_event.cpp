// Fuzzes the application of realtime events: each line of the input is one text as the
// realtime thread receives it; whatever parses as JSON is applied, in order, to a
// signed-in ClientApp with servers, conversations, friends, members, an open channel and
// a voice room. Jobs are only recorded; nothing reaches the network. Crashes, undefined
// behaviour, leaks and runaway time or memory are the findings; besides them the state
// must stay consistent: a session ends all the way (checked after every event), and no
// event starts more than one job.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "app/client_app.h"
#include "app/job_starter.h"
#include "app/realtime_events.h"
#include "backend/thread_channel.h"
#include "backend/job_context.h"
#include "platform/environment.h"
#include "records/json_value.h"

namespace {

using namespace halvic;

// Counts the jobs the core starts, and starts none.
class CountingJobStarter final : public JobStarter {
public:
    void start(const JobContext&, JobRequest) override { ++started; }

    std::size_t started = 0;
};

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz_realtime_event: %s\n", what);
    std::abort();
}

std::filesystem::path& scratch_root() {
    static std::filesystem::path root;
    return root;
}

// The data and key folders of the app: one scratch folder for the whole run, removed
// when the process ends.
const MapEnvironment& scratch_environment() {
    static const MapEnvironment environment = [] {
        std::error_code ignored;
        const auto root = std::filesystem::temp_directory_path(ignored) /
                          ("halvic-fuzz-realtime-" + std::to_string(static_cast<long>(::getpid())));
        scratch_root() = root;
        std::atexit([] {
            std::error_code ignored_too;
            std::filesystem::remove_all(scratch_root(), ignored_too);
        });
        std::filesystem::create_directories(root / "local", ignored);
        std::filesystem::create_directories(root / "config", ignored);
        MapEnvironment made;
        made.set("LOCALAPPDATA", (root / "local").string());
        made.set("XDG_CONFIG_HOME", (root / "config").string());
        made.set("HOME", root.string());
        return made;
    }();
    return environment;
}

HalvicChannel channel(std::string id, std::string type, std::string server_id) {
    HalvicChannel c;
    c.id = std::move(id);
    c.type = std::move(type);
    c.server_id = std::move(server_id);
    return c;
}

HalvicMessage message(std::string id, std::string channel_id, std::string author_id) {
    HalvicMessage m;
    m.id = std::move(id);
    m.channel_id = std::move(channel_id);
    m.author.id = std::move(author_id);
    m.content = "Text";
    return m;
}

// A signed-in state as an authenticated bootstrap and a few clicks leave it.
void sign_in(ClientApp& app) {
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.prefs.session_token = "session-1";
    app.prefs.csrf_token = "csrf-1";

    HalvicServer server;
    server.id = "s-1";
    server.name = "Werkstatt";
    server.channels = {channel("c-1", "text", "s-1"), channel("c-2", "text", "s-1"), channel("v-1", "voice", "s-1")};
    app.servers.push_back(server);
    server.id = "s-2";
    server.channels = {channel("c-3", "text", "s-2")};
    app.servers.push_back(server);

    HalvicDm dm;
    dm.id = "d-1";
    dm.name = "Mara";
    app.dms.push_back(dm);

    HalvicFriend pal;
    pal.id = "u-mara";
    pal.username = "mara";
    pal.display_name = "Mara";
    app.friends.push_back(pal);
    HalvicUser member;
    member.id = "u-mara";
    app.members.push_back(member);

    app.selected_server_id = "s-1";
    app.selected_channel_id = "c-1";
    app.view = MainView::Chat;
    app.messages = {message("m-1", "c-1", "u-mara"), message("m-2", "c-1", "u-me")};
    app.voice_channel_id = "v-1";
}

void check_consistent(const ClientApp& app) {
    // Signed out means signed out all the way; signed in keeps its user.
    if (!app.signed_in && (app.user || app.prefs.session_token || !app.servers.empty() || app.selected_channel_id)) {
        broken("a half-ended session");
    }
    if (app.signed_in && !app.user) broken("signed in without a user");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    auto starter = std::make_shared<CountingJobStarter>();
    ClientApp app;
    auto [jobs, results] = make_job_context(ServiceConfig{"https://halvic.example"});
    app.jobs = std::move(jobs);
    app.results_rx = std::move(results);
    app.environment = &scratch_environment();
    app.job_starter = starter;
    const Instant start = Clock::now();
    app.now = [start] { return start; };
    auto [sender, outbox] = make_channel<std::string>();
    {
        std::lock_guard lock(app.jobs.realtime_outbox->mutex);
        app.jobs.realtime_outbox->sender = std::move(sender);
    }
    sign_in(app);

    std::size_t events = 0;
    for (std::size_t begin = 0; begin <= input.size();) {
        const std::size_t end = std::min(input.find('\n', begin), input.size());
        const std::string_view line = input.substr(begin, end - begin);
        begin = end + 1;
        auto value = json::parse_value(line);
        if (!value.ok()) continue;
        apply_realtime_event(app, *value);
        check_consistent(app);
        ++events;
    }
    // Every event starts at most one job (a session end its logout).
    if (starter->started > events) broken("more jobs than events");
    (void)outbox.drain();
    return 0;
}
