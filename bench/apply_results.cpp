// GUI-thread time of applying the results that write the workspace cache, with the
// cached workspace of 200 servers with 50 channels each signed in:
//
//   apply_results [RUNS] [FOLDER]
//
// Each run delivers an authenticated BootstrapDone (with a CSRF token, so the
// preferences are written too), FriendsLoaded, ServerLoaded for a new server (appended
// and selected), ServerLoaded for a known one (replaced in place), ServerLeft for the
// new one and ProfileSaved, back to back as a burst of results arrives, and times each
// drain_job_results on the wall clock and by the thread's own CPU; a sample in which the
// scheduler took the thread off its core is counted and left out of the wall clock's
// figures (on a shared machine that wait alone can be milliseconds). After the burst the
// run waits until the files are written. In the same run, interleaved, the synchronous
// save of the same workspace is timed by its steps (copy, serialise, write with sync) as
// the baseline. The data folder lies in FOLDER (default: the system's temporary folder),
// on the disk it is on.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "app/drain.h"
#include "backend/job_context.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/local_store.h"
#include "records/workspace.h"
#include "cached_workspace.h"
#include "cpu_time.h"

namespace {

using namespace halvic;

using BenchClock = std::chrono::steady_clock;

constexpr double kTargetMicroseconds = 2000;

class NoJobs final : public JobStarter {
public:
    void start(const JobContext&, JobRequest) override {}
};

double microseconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double, std::micro>(BenchClock::now() - start).count();
}

long involuntary_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

struct Samples {
    std::vector<double> values;
    double median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

std::vector<HalvicFriend> some_friends(int count) {
    std::vector<HalvicFriend> friends;
    for (int i = 0; i < count; ++i) {
        HalvicFriend f;
        f.id = "f" + std::to_string(i);
        f.username = "freund" + std::to_string(i);
        f.display_name = "Freund Nummer " + std::to_string(i);
        f.status = "online";
        f.relationship = "accepted";
        friends.push_back(std::move(f));
    }
    return friends;
}

HalvicServer new_server(const HalvicServer& like) {
    HalvicServer server = like;
    server.id = "s-new";
    for (HalvicChannel& channel : server.channels) {
        channel.id = "s-new-" + channel.id;
        channel.server_id = server.id;
    }
    server.unread_by_channel.clear();
    return server;
}

// The reply as the bootstrap job sends it, with its own copies of the servers for the
// cache (made on the job's thread).
JobResult authenticated_bootstrap(const CachedWorkspace& workspace, const std::vector<HalvicFriend>& friends) {
    BootstrapResponse reply;
    reply.authenticated = true;
    reply.csrf_token = "bench-csrf";
    reply.user = workspace.user;
    reply.servers = workspace.servers;
    reply.friends = friends;
    JobResult result = JobResult::BootstrapDone{fail_with(""), false, share_copies(reply.servers)};
    result.as<JobResult::BootstrapDone>().outcome = std::move(reply);
    return result;
}

struct Kind {
    const char* name;
    std::function<JobResult()> make;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const std::filesystem::path base = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    std::string pattern = (base / "halvic-apply-results-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    MapEnvironment environment({{"LOCALAPPDATA", (folder / "local").string()},
                                {"XDG_CONFIG_HOME", (folder / "config").string()}});

    const CachedWorkspace workspace = bench::large_workspace();
    const std::vector<HalvicFriend> friends = some_friends(100);
    const HalvicServer added = new_server(workspace.servers[0]);
    const HalvicServer known = workspace.servers[bench::kServers / 2];

    {
        auto app = std::make_unique<ClientApp>();
        app->environment = &environment;
        app->job_starter = std::make_shared<NoJobs>();
        auto [jobs, results] = make_job_context(ServiceConfig{"https://127.0.0.1:9"});
        app->jobs = std::move(jobs);
        app->results_rx = std::move(results);
        app->prefs = LocalPrefs{Theme::Graphite, "bench-session", "bench-csrf"};
        app->user = workspace.user;
        app->servers = workspace.servers;
        app->friends = friends;
        app->signed_in = true;
        app->loading = false;

        const std::vector<Kind> kinds = {
            {"BootstrapDone (authenticated)", [&] { return authenticated_bootstrap(workspace, friends); }},
            {"FriendsLoaded", [&] { return JobResult(JobResult::FriendsLoaded{friends}); }},
            {"ServerLoaded (new)", [&] { return JobResult(JobResult::ServerLoaded{added}); }},
            {"ServerLoaded (known)", [&] { return JobResult(JobResult::ServerLoaded{known}); }},
            {"ServerLeft", [&] { return JobResult(JobResult::ServerLeft{added.id}); }},
            {"ProfileSaved", [&] { return JobResult(JobResult::ProfileSaved{workspace.user}); }},
        };
        // Wall clock, and the thread's own CPU; a sample during which the scheduler took the
        // thread off its core (an involuntary switch, a busy machine) counts for the CPU
        // figures but not for the wall clock's maximum, which it would only show the wait of.
        std::map<std::string, Samples> applied, applied_cpu;
        std::map<std::string, int> preempted;
        Samples copy, serialise, write_sync, synchronous;
        const auto cache_file = workspace_cache_path(environment);

        for (int run = 0; run < runs; ++run) {
            for (const Kind& kind : kinds) {
                app->jobs.result_sender.send(kind.make());
                const long switches_before = involuntary_switches();
                const auto start = BenchClock::now();
                const double cpu_start = bench::thread_cpu_microseconds();
                drain_job_results(*app);
                applied_cpu[kind.name].values.push_back(bench::thread_cpu_microseconds() - cpu_start);
                const double wall = microseconds_since(start);
                if (involuntary_switches() == switches_before) {
                    applied[kind.name].values.push_back(wall);
                } else {
                    ++preempted[kind.name];
                }
            }
            finish_file_writes(*app);

            // The baseline: the same save done whole on the calling thread, step by step.
            auto start = BenchClock::now();
            const CachedWorkspace taken{*app->user, app->servers, app->dms, app->friends};
            copy.values.push_back(microseconds_since(start));
            const auto serialise_start = BenchClock::now();
            const std::string document = write_cached_workspace_json(taken);
            serialise.values.push_back(microseconds_since(serialise_start));
            const auto write_start = BenchClock::now();
            write_file_atomically(cache_file, document);
            write_sync.values.push_back(microseconds_since(write_start));
            synchronous.values.push_back(microseconds_since(start));
        }

        std::printf("workspace: %d servers x %d channels, %zu friends, cache file %zu bytes, %d runs\n", bench::kServers,
                    bench::kChannelsPerServer, friends.size(), std::filesystem::file_size(cache_file), runs);
        std::printf("GUI-thread time of applying one result (wall clock, and the thread's own CPU, us):\n");
        int preempted_samples = 0;
        for (const auto& [name, count] : preempted) preempted_samples += count;
        bool all_within = true;
        for (const Kind& kind : kinds) {
            const Samples& s = applied[kind.name];
            const Samples& cpu = applied_cpu[kind.name];
            const bool within = s.max() <= kTargetMicroseconds && cpu.max() <= kTargetMicroseconds;
            all_within = all_within && within;
            std::printf("  %-30s median %8.0f   max %8.0f   (target max <= %.0f: %s)   CPU median %6.0f max %6.0f\n",
                        kind.name, s.median(), s.max(), kTargetMicroseconds, within ? "met" : "MISSED", cpu.median(),
                        cpu.max());
        }
        std::printf("  (%d of %zu samples were taken off the core by the scheduler: in the CPU figures only)\n",
                    preempted_samples, kinds.size() * static_cast<std::size_t>(runs));
        std::printf("baseline, the whole save on the calling thread (us):\n");
        std::printf("  %-30s median %8.0f   max %8.0f\n", "copy of the workspace", copy.median(), copy.max());
        std::printf("  %-30s median %8.0f   max %8.0f\n", "serialise", serialise.median(), serialise.max());
        std::printf("  %-30s median %8.0f   max %8.0f\n", "write with sync", write_sync.median(), write_sync.max());
        std::printf("  %-30s median %8.0f   max %8.0f\n", "all three", synchronous.median(), synchronous.max());
        std::printf("max of all results: %s\n", all_within ? "within the target" : "over the target");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
