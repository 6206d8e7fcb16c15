// 200 bootstrap requests against a local service, one after the other and then 20 at a
// time, each through the real job path (new connection and TLS handshake per request,
// reply read while it arrives). Prints requests per second and the client's CPU time per
// request.
//
//   bootstrap_requests [BASE_URL]
//
// Without a URL the local test service is started (Python 3 from Debian) and stopped
// again at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/job_context.h"
#include "backend/session_jobs.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 200;
constexpr int kInFlight = 20;
const char* const kSessionToken = "demo-session-token";

// Wakes the waiting bench thread whenever a job has sent a result.
class Wakeup final : public halvic::RepaintRequester {
public:
    void request_repaint() override {
        std::lock_guard lock(mutex);
        ++signals;
        ready.notify_all();
    }
    std::mutex mutex;
    std::condition_variable ready;
    long signals = 0;
};

struct LocalServiceProcess {
    pid_t pid = -1;
    std::string base_url;
    ~LocalServiceProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool start_service(LocalServiceProcess& service) {
#if defined(HALVIC_SOURCE_DIR) && defined(HALVIC_TEST_CA_DIR)
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(HALVIC_SOURCE_DIR) + "/tests/service/service.py";
    std::vector<std::string> args{"/usr/bin/python3", script, "--host", "127.0.0.1", "--port", "0",
                                  "--cert-dir", HALVIC_TEST_CA_DIR};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&service.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        service.pid = -1;
        return false;
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1) {
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line.rfind("port ", 0) == 0) {
            service.base_url = "https://127.0.0.1:" + line.substr(5);
            break;
        }
        line.clear();
    }
    // The pipe stays open (never read again) so that the service can keep printing.
    return !service.base_url.empty();
#else
    (void)service;
    return false;
#endif
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double wall = 0, cpu = 0;
    int ok = 0;
};

// Keeps `parallel` bootstrap jobs under way until kRequests have answered.
Run run(const std::string& base_url, int parallel) {
    auto wakeup = std::make_shared<Wakeup>();
    auto [context, results] = halvic::make_job_context(halvic::ServiceConfig{base_url}, wakeup);
    Run out;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    int started = 0, answered = 0;
    if (parallel == 1) {
        for (int i = 0; i < kRequests; ++i) halvic::request_bootstrap(context, kSessionToken);
        for (auto& result : results.drain()) {
            const auto& done = result.as<halvic::JobResult::BootstrapDone>();
            out.ok += done.outcome.ok() && done.outcome->authenticated;
        }
    } else {
        for (; started < parallel; ++started) halvic::spawn_bootstrap(context, kSessionToken);
        while (answered < kRequests) {
            {
                std::unique_lock lock(wakeup->mutex);
                wakeup->ready.wait(lock, [&] { return wakeup->signals > answered; });
            }
            for (auto& result : results.drain()) {
                ++answered;
                const auto& done = result.as<halvic::JobResult::BootstrapDone>();
                out.ok += done.outcome.ok() && done.outcome->authenticated;
                if (started < kRequests) {
                    halvic::spawn_bootstrap(context, kSessionToken);
                    ++started;
                }
            }
        }
    }
    out.wall = std::chrono::duration<double>(Clock::now() - start).count();
    out.cpu = cpu_seconds() - cpu_start;
    return out;
}

void print(const char* name, const Run& r) {
    std::printf("%-12s %4d/%d ok  %8.1f requests/s  %7.3f ms CPU/request  (%.2f s wall)\n", name, r.ok, kRequests,
                kRequests / r.wall, 1000.0 * r.cpu / kRequests, r.wall);
}

}  // namespace

int main(int argc, char** argv) {
    LocalServiceProcess service;
    std::string base_url;
    if (argc > 1) {
        base_url = argv[1];
    } else if (start_service(service)) {
        base_url = service.base_url;
    } else {
        std::fprintf(stderr, "usage: %s BASE_URL (the local test service could not be started)\n", argv[0]);
        return 2;
    }
    std::printf("bootstrap requests against %s\n", base_url.c_str());
    print("sequential", run(base_url, 1));
    print("20 parallel", run(base_url, kInFlight));
    return 0;
}
